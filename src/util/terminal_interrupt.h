#pragma once

#include "util/result.h"

namespace quor::util {

// Ctrl+C in a terminal sends SIGINT to the terminal's whole foreground process group:
// to Quor and, at the same moment, to every process it started (the web views'
// processes, the uploader), which would end before Quor could stop them in order.
//
// Blocks SIGINT in the calling thread and answers a descriptor (close-on-exec) that
// becomes readable when SIGINT comes. Call first thing in main(), before any thread or
// child process exists: threads and child processes inherit the blocked signal, so
// the ones that libraries start never see the terminal's SIGINT and only Quor takes it,
// from the descriptor. (ChildProcess clears the mask for the programs it starts and
// gives them a process group of their own.)
Result<int> take_terminal_interrupt();

// Reads, without waiting, the signals that came on such a descriptor; true when at
// least one did.
bool read_terminal_interrupt(int fd);

}  // namespace quor::util

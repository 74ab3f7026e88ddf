#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "util/result.h"

namespace quor::util {

// A program started as a child of this process, never through a shell.
//
// The child gets the null device as its standard input, output and error, inherits
// the working folder and the environment, and inherits no other open file. It runs
// in a process group of its own, with no signal blocked, so the signals a terminal
// sends to Quor's group (Ctrl+C) do not reach it. It is tied to the life of the thread
// that starts it: when that thread (normally the main thread) ends, because the
// program exits or is killed, the child receives SIGTERM.
//
// Move-only. Dropping a ChildProcess stops it (see stop()).
class ChildProcess {
 public:
  // Starts argv[0] with the arguments argv[1…]. A program name without "/" is looked
  // up in the folders of PATH as a shell would, but a file that is not a valid
  // executable is never handed to a shell. A program that cannot be executed is
  // reported here, synchronously, with the system's reason ("No such file or
  // directory", "Permission denied", …). The error text never repeats the arguments,
  // which may hold secrets.
  static Result<ChildProcess> start(const std::vector<std::string>& argv);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Asks, without waiting, whether the child has ended; an ended child is reaped.
  // Fails when the system cannot answer (for example when someone else reaped it).
  Result<bool> has_exited();

  // Ends the child: SIGTERM, up to `grace` for it to end, then SIGKILL, and reaps it.
  // The signals go to the child's process group, so what it started ends with it.
  // Does nothing for a child that was already reaped. Failures are ignored: a child
  // that can no longer be waited for is simply forgotten.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

  // The wait status (as from waitpid) once the child has been reaped.
  std::optional<int> wait_status() const { return wait_status_; }

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}

  // True while the pid may still name our unreaped child, so signalling it is safe.
  bool owned() const { return pid_ > 0 && !wait_status_ && !lost_; }

  pid_t pid_ = -1;
  std::optional<int> wait_status_;
  bool lost_ = false;  // waitpid said it is not our child any more
};

}  // namespace quor::util

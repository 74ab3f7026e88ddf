#pragma once

#include <cstdint>
#include <filesystem>

namespace quor::log {

// Where the first read of an existing log starts, and whether the first line from
// there is partial and must be dropped.
struct ReplayStart {
  uint64_t offset = 0;
  bool skip_first_line = false;
  bool operator==(const ReplayStart&) const = default;
};

// Aims at the deck line before the last game start in the log's last 32 MiB (when it
// begins at most 256 KiB before that line), else at the game-start line; with no game
// start there, at the last 1 MiB. `size` is the size the caller read from the file it
// opened. Never fails: any error gives the 1 MiB fallback. Reads only the window,
// through `log_fd`, the descriptor the caller opened and checked (it stays open): the
// log is never opened a second time, so nothing swapped in at its path meanwhile (a
// pipe that would block the reader) is read.
ReplayStart log_replay_offset(int log_fd, uint64_t size);

// The same for the log at `log_path`, opened here without waiting and read only when
// it is a regular file (anything else gives the fallback).
ReplayStart log_replay_offset(const std::filesystem::path& log_path, uint64_t size);

}  // namespace quor::log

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
// opened. Never fails: any error gives the 1 MiB fallback. Reads only the window.
ReplayStart log_replay_offset(const std::filesystem::path& log_path, uint64_t size);

}  // namespace quor::log

#pragma once

// What tells one state of a file or folder from another without reading it, and when a
// memo may keep what it read for that state.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>

namespace quor::util {

struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_seconds = 0;
  int64_t modified_nanoseconds = 0;
  int64_t changed_seconds = 0;  // the inode's change time, which no one can set back
  int64_t changed_nanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};

enum class StampOf { regular_file, folder, any };

// The stamp of what stands at `path` (a link is not followed), when it is of the kind
// asked for; none when it is missing, unreadable or of another kind.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path, StampOf kind);

// Whether what was read for `stamp` may be kept for it: a change within the last two
// seconds could be followed by another within the same clock tick, leaving the same
// stamp behind, so it is read again until it has settled. A time in the future (a clock
// set back, a copied file) counts as settled: any later write sets the present time.
bool stamp_has_settled(const FileStamp& stamp, std::time_t now);

}  // namespace quor::util

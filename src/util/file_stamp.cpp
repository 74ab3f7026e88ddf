#include "util/file_stamp.h"

#include <sys/stat.h>

#include <algorithm>

namespace quor::util {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path, StampOf kind) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  if (kind == StampOf::regular_file && !S_ISREG(info.st_mode)) return std::nullopt;
  if (kind == StampOf::folder && !S_ISDIR(info.st_mode)) return std::nullopt;
  return FileStamp{static_cast<uint64_t>(info.st_dev),       static_cast<uint64_t>(info.st_ino),
                   static_cast<int64_t>(info.st_size),       static_cast<int64_t>(info.st_mtim.tv_sec),
                   static_cast<int64_t>(info.st_mtim.tv_nsec), static_cast<int64_t>(info.st_ctim.tv_sec),
                   static_cast<int64_t>(info.st_ctim.tv_nsec)};
}

bool stamp_has_settled(const FileStamp& stamp, std::time_t now) {
  constexpr int64_t kSettledSeconds = 2;
  const int64_t newest = std::max(stamp.modified_seconds, stamp.changed_seconds);
  const int64_t age = static_cast<int64_t>(now) - newest;
  return age >= kSettledSeconds || age < 0;
}

}  // namespace quor::util

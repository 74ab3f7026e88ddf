#pragma once

// Reading files of folders that other programs or the user fill, defensively.

#include <cstddef>
#include <filesystem>
#include <string>

#include "util/result.h"

namespace quor::draft::ratings::detail {

// The largest rating file the program reads: cached service replies and supplemental
// packs are far smaller; anything bigger is not one of them.
inline constexpr std::size_t kMaxRatingFileBytes = 16 * 1024 * 1024;

// Reads a regular file of at most `max_bytes` bytes. A symbolic link is not followed
// and a special file (a pipe, a device) is not opened for reading, so a planted entry
// can neither point outside its folder nor block the caller.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes = kMaxRatingFileBytes);

}  // namespace quor::draft::ratings::detail

#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace quor::util {

// Writes `contents` to `path` + ".tmp", flushes it to disk, then renames it over
// `path`, so a crash leaves either the old file or the new one, never a half-written
// file. On failure the old file is untouched and the temporary file is removed.
// `mode` is the permission of a newly written file (0600 for files holding secrets).
Status replace_file(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0644);

// Reads a whole file. An error names the path and the reason.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace quor::util

#pragma once

// A file of the application data folder that cannot be read as what it should be is
// never written over: it is moved out of the way whole, under a name beside it, and the
// user is told on standard error where it went, so nothing they had is lost.

#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "util/result.h"

namespace quor::util {

// Moves whatever stands at `path` (a file, a folder, a link, never followed) to
// "<path>.unreadable-<milliseconds since the epoch>", adding "-<n>" when that name is
// taken (nothing already there is ever replaced), and writes one line to standard
// error: "[data] <path> is damaged (<reason>); moved it aside to <new path>".
// `companion_suffixes` name files that belong to it ("-journal" for "<path>-journal"):
// each one there goes along to "<new path><suffix>". Gives the new path; an error naming
// the path and the system's reason when it or a companion cannot be moved (reported on
// standard error too, unless nothing was there), and then the caller must not write at
// the name.
Result<std::filesystem::path> set_damaged_file_aside(const std::filesystem::path& path, std::string_view reason,
                                                     std::initializer_list<std::string_view> companion_suffixes = {});

}  // namespace quor::util

#pragma once

// A history file of the application data folder (matches.json, ranks.json): read at
// start-up, rewritten whole after every addition. A file that exists but cannot be read
// is moved aside before the first save, so the user's history is never overwritten.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/json_document.h"
#include "util/result.h"

namespace quor::log {

struct HistoryFile {
  std::filesystem::path path;
  // The file was there at start-up but could not be read or parsed.
  bool unreadable_on_disk = false;
};

// The file's text; nothing when the file does not exist. An error when it exists but
// cannot be read.
Result<std::optional<std::string>> read_history_text(const std::filesystem::path& path);

// Writes `contents` over the file (through a flushed temporary file). A file marked
// unreadable is first renamed to "<name>.unreadable-<milliseconds>"; when that fails,
// nothing is written.
Status save_history_file(HistoryFile& file, std::string_view contents);

// Fails when any object of `value` holds a key twice.
Status reject_repeated_keys(const util::json::Value& value);

}  // namespace quor::log

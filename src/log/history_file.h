#pragma once

// A history file of the application data folder (matches.json, ranks.json): read at
// start-up, rewritten whole after every addition (in the background when a writer is given). A file that exists but cannot be read
// is moved aside when it is loaded, so the user's history is never overwritten.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_document.h"
#include "util/json_read.h"
#include "util/result.h"

namespace quor::log {

// Far above years of play; a bigger file is not one of ours and counts as unreadable.
inline constexpr std::size_t kMaxHistoryFileBytes = 64 * 1024 * 1024;

struct HistoryFile {
  std::filesystem::path path;
  // Where the file was moved when it was found damaged at start-up; none when it was
  // read or missing.
  std::optional<std::filesystem::path> set_aside_as;
  // The file was there at start-up, could not be read or parsed, and could not be moved
  // aside either: each save tries again and writes nothing until it has been moved.
  bool unreadable_on_disk = false;
};

// The file's text; nothing when the file does not exist. An error when it exists but
// cannot be read, or is not a regular file of at most kMaxHistoryFileBytes (a link
// is not followed).
Result<std::optional<std::string>> read_history_text(const std::filesystem::path& path);

// Writes `contents` over the file (through a flushed temporary file), readable by the
// user alone. A file still marked unreadable is first moved aside
// (util::set_damaged_file_aside); when that fails, nothing is written.
Status save_history_file(HistoryFile& file, std::string_view contents);

// Saves history files on a thread of its own, so that an addition costs its caller (who
// holds the data lock) no writing however long the history: the caller hands over a
// maker of the whole text, made and written on that thread. A save that has not started
// is replaced by a later one of the same file, so a burst of additions writes once.
class HistoryWriter {
 public:
  // `before_write`, for tests: runs on the thread before each write.
  explicit HistoryWriter(std::function<void()> before_write = {});
  // Writes what waits, then ends: the history is local and must not be lost.
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  // `file` must stay in place, and be saved only through this writer, until it ends.
  void save(HistoryFile& file, std::function<std::string()> make_contents);
  // Returns once nothing waits or is being written.
  void flush();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Moves the damaged file aside for `reason`, or marks it unreadable when it cannot be
// moved, so nothing is written over it.
void set_damaged_history_aside(HistoryFile& file, std::string_view reason);

// Fails when any object of `value` holds a key twice.
Status reject_repeated_keys(const util::json::Value& value);

// Reads a history file's list of records; one bad record, or a key given twice in any
// object, fails the whole read.
template <class Record>
Result<std::vector<Record>> read_history_records(std::string_view text) {
  auto document = util::json::parse(text);
  if (!document) return fail(document.error());
  if (auto unique = reject_repeated_keys(document->root()); !unique) return fail(unique.error());
  return util::json::read<std::vector<Record>>(document->root());
}

// Removes the temporary files a save of `path` left when the process was ended midway
// (".<name>.tmp-<pid>-<n>-<16 hex digits>", regular files only). At start-up only: one
// copy of the program runs per data folder, so none of them is being written.
void remove_stale_history_temporaries(const std::filesystem::path& path);

// Loads the history file at `path` into `records` with `read`. A missing file leaves
// `records` empty; one that cannot be read or parsed leaves it empty too and is moved
// aside at once (saying so on standard error). Temporaries of earlier saves go first.
template <class Record, class Reader>
HistoryFile load_history_file(const std::filesystem::path& path, std::vector<Record>& records, Reader read) {
  HistoryFile file{path, std::nullopt, false};
  remove_stale_history_temporaries(path);
  auto text = read_history_text(path);
  if (!text) {
    set_damaged_history_aside(file, text.error());
  } else if (*text) {
    auto read_records = read(**text);
    if (read_records) {
      records = std::move(*read_records);
    } else {
      set_damaged_history_aside(file, read_records.error());
    }
  }
  return file;
}

}  // namespace quor::log

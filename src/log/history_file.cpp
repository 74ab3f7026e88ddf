#include "log/history_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "util/file_read.h"
#include "util/file_replace.h"

namespace quor::log {

namespace {

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "<name>.unreadable-<ms>", with a counter when that name is taken.
std::filesystem::path set_aside_name(const std::filesystem::path& path) {
  std::string base = path.string() + ".unreadable-" + std::to_string(now_ms());
  std::filesystem::path candidate = base;
  std::error_code ignored;
  for (int counter = 1; std::filesystem::exists(std::filesystem::symlink_status(candidate, ignored)); ++counter) {
    candidate = base + "-" + std::to_string(counter);
  }
  return candidate;
}

}  // namespace

Result<std::optional<std::string>> read_history_text(const std::filesystem::path& path) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return std::optional<std::string>();
  // The file is ours alone: a link, a pipe or a device there is not a history.
  auto text = util::read_regular_file(path, kMaxHistoryFileBytes, util::Links::refuse);
  if (!text) return fail("cannot read " + path.string() + ": " + text.error());
  return std::optional<std::string>(std::move(*text));
}

Status save_history_file(HistoryFile& file, std::string_view contents) {
  if (file.unreadable_on_disk) {
    if (std::rename(file.path.c_str(), set_aside_name(file.path).c_str()) != 0 && errno != ENOENT) {
      return fail("cannot move aside " + file.path.string() + ": " + std::strerror(errno));
    }
    file.unreadable_on_disk = false;
  }
  return util::replace_file(file.path, contents, 0600);
}

Status reject_repeated_keys(const util::json::Value& value) {
  if (value.is_array()) {
    for (const util::json::Value& element : value.elements()) {
      if (auto checked = reject_repeated_keys(element); !checked) return checked;
    }
  } else if (value.is_object()) {
    std::unordered_set<std::string_view> keys;
    for (const util::json::Member& member : value.members()) {
      if (!keys.insert(member.key).second) {
        return fail("duplicate key `" + std::string(member.key) + "`" + util::json::position_suffix(member.key_end));
      }
      if (auto checked = reject_repeated_keys(member.value); !checked) return checked;
    }
  }
  return {};
}

}  // namespace quor::log

#include "log/history_file.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "util/damaged_file.h"
#include "util/file_read.h"
#include "util/file_replace.h"

namespace quor::log {

Result<std::optional<std::string>> read_history_text(const std::filesystem::path& path) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return std::optional<std::string>();
  // The file is ours alone: a link, a pipe or a device there is not a history.
  auto text = util::read_regular_file(path, kMaxHistoryFileBytes, util::Links::refuse);
  if (!text) return fail("cannot read " + path.string() + ": " + text.error());
  return std::optional<std::string>(std::move(*text));
}

namespace {

bool all_of_kind(std::string_view text, std::string_view kind) {
  return !text.empty() && text.find_first_not_of(kind) == std::string_view::npos;
}

// "<pid>-<n>-<16 hex digits>", the tail of a temporary's name.
bool is_temporary_tail(std::string_view tail) {
  const size_t first = tail.find('-');
  const size_t second = first == std::string_view::npos ? first : tail.find('-', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view random = tail.substr(second + 1);
  return all_of_kind(tail.substr(0, first), "0123456789") &&
         all_of_kind(tail.substr(first + 1, second - first - 1), "0123456789") && random.size() == 16 &&
         all_of_kind(random, "0123456789abcdef");
}

}  // namespace

void remove_stale_history_temporaries(const std::filesystem::path& path) {
  const std::string prefix = "." + path.filename().string() + ".tmp-";
  std::error_code error;
  std::filesystem::directory_iterator entries(path.parent_path().empty() ? "." : path.parent_path(), error);
  if (error) return;
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !is_temporary_tail(std::string_view(name).substr(prefix.size()))) continue;
    std::error_code ignored;
    if (entry.symlink_status(ignored).type() == std::filesystem::file_type::regular) {
      std::filesystem::remove(entry.path(), ignored);
    }
  }
}

void set_damaged_history_aside(HistoryFile& file, std::string_view reason) {
  // The read error already names the file; the report names it once.
  const std::string prefix = "cannot read " + file.path.string() + ": ";
  if (reason.starts_with(prefix)) reason.remove_prefix(prefix.size());
  auto aside = util::set_damaged_file_aside(file.path, reason);
  if (aside) {
    file.set_aside_as = std::move(*aside);
    file.unreadable_on_disk = false;
  } else {
    file.unreadable_on_disk = true;
  }
}

Status save_history_file(HistoryFile& file, std::string_view contents) {
  if (file.unreadable_on_disk) {
    std::error_code error;
    auto status = std::filesystem::symlink_status(file.path, error);
    if (status.type() != std::filesystem::file_type::not_found) {
      set_damaged_history_aside(file, "it could not be read at start-up");
      if (file.unreadable_on_disk) return fail("cannot move aside " + file.path.string());
    }
    file.unreadable_on_disk = false;
  }
  return util::replace_file(file.path, contents, 0600);
}

struct HistoryWriter::State {
  struct Job {
    HistoryFile* file;
    std::function<std::string()> make_contents;
  };
  std::function<void()> before_write;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Job> jobs;
  bool writing = false;
  bool ending = false;
  std::thread thread;

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return ending || !jobs.empty(); });
      if (jobs.empty()) return;  // ending, nothing left
      Job job = std::move(jobs.front());
      jobs.pop_front();
      writing = true;
      lock.unlock();
      if (before_write) before_write();
      (void)save_history_file(*job.file, job.make_contents());
      lock.lock();
      writing = false;
      changed.notify_all();
    }
  }
};

HistoryWriter::HistoryWriter(std::function<void()> before_write) : state_(std::make_unique<State>()) {
  state_->before_write = std::move(before_write);
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

HistoryWriter::~HistoryWriter() {
  {
    std::lock_guard lock(state_->mutex);
    state_->ending = true;
  }
  state_->changed.notify_all();
  state_->thread.join();
}

void HistoryWriter::save(HistoryFile& file, std::function<std::string()> make_contents) {
  {
    std::lock_guard lock(state_->mutex);
    auto waiting = std::ranges::find(state_->jobs, &file, &State::Job::file);
    if (waiting != state_->jobs.end()) {
      waiting->make_contents = std::move(make_contents);
    } else {
      state_->jobs.push_back({&file, std::move(make_contents)});
    }
  }
  state_->changed.notify_all();
}

void HistoryWriter::flush() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->jobs.empty() && !state_->writing; });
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

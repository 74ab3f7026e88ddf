#include "log/previous_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <variant>

#include "log/draft_line.h"
#include "log/line_kinds.h"
#include "util/file_read.h"

namespace quor::log {

namespace {

// The bytes [begin, end) of the file open at `fd`, fewer when it ends sooner.
std::string read_bytes(int fd, uint64_t begin, uint64_t end) {
  std::string out(static_cast<size_t>(end - begin), '\0');
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(begin + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  out.resize(done);
  return out;
}

// The lines of `text`, without their line feeds; `keep_last` keeps a last line without
// its line feed.
std::vector<std::string_view> split_lines(std::string_view text, bool keep_last) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      if (keep_last) lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
  return lines;
}

bool may_be_draft_line(std::string_view line) {
  const LineKinds kinds = classify_line(line);
  return kinds.draft_pack || kinds.bot_draft_pick || kinds.player_draft_pick || kinds.event_join || kinds.pack_notice;
}

// The draft event of a line that joins an event, shows a pack or makes a pick.
std::optional<DraftLogEvent> draft_event_of(std::string_view line) {
  if (!may_be_draft_line(line)) return std::nullopt;
  std::optional<DraftLogEvent> event = handle_draft_line(line);
  if (event && std::holds_alternative<DraftLogEvent::Request>(event->value)) return std::nullopt;
  return event;
}

struct KeyedLine {
  std::string key;
  std::string event_name;
};

// The draft key and event name of a pack or pick; none for a join.
std::optional<KeyedLine> keyed(const DraftLogEvent& event) {
  if (const auto* pack = std::get_if<DraftLogEvent::Pack>(&event.value)) {
    return KeyedLine{std::string(draft_key(*pack)), pack->event_name};
  }
  if (const auto* pick = std::get_if<DraftLogEvent::Pick>(&event.value)) {
    return KeyedLine{std::string(draft_key(*pick)), pick->event_name};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ContinuedDraft> draft_continued_in_text(std::string_view text) {
  for (std::string_view line : split_lines(text, false)) {
    const std::optional<DraftLogEvent> event = draft_event_of(line);
    if (!event) continue;
    if (const auto* join = std::get_if<DraftLogEvent::Join>(&event->value)) {
      if (join->draft) return std::nullopt;  // the draft starts here
      continue;
    }
    if (const auto* pack = std::get_if<DraftLogEvent::Pack>(&event->value)) {
      if (pack->pack_number == 0 && pack->pick_number == 0) return std::nullopt;
    }
    std::optional<KeyedLine> key = keyed(*event);
    if (!key || key->key.empty()) return std::nullopt;
    return ContinuedDraft{std::move(key->key), std::move(key->event_name)};
  }
  return std::nullopt;
}

std::optional<ContinuedDraft> draft_continued_in_log(int log_fd) {
  struct stat info {};
  if (log_fd < 0 || ::fstat(log_fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  const std::string head = read_bytes(log_fd, 0, std::min(size, kDraftSearchBytes));
  // A last line still being written is left to the reading of the log.
  return draft_continued_in_text(head);
}

std::filesystem::path previous_log_path(const std::filesystem::path& log_path) {
  std::filesystem::path previous = log_path;
  previous.replace_filename(log_path.stem().string() + "-prev" + log_path.extension().string());
  return previous;
}

std::vector<std::string> earlier_draft_lines(std::string_view previous_text, const ContinuedDraft& draft) {
  // The game has left this log: its last line is whole even without a line feed.
  const std::vector<std::string_view> previous_lines = split_lines(previous_text, true);
  struct Read {
    size_t line;
    DraftLogEvent event;
  };
  std::vector<Read> events;
  for (size_t i = 0; i < previous_lines.size(); ++i) {
    if (auto event = draft_event_of(previous_lines[i])) events.push_back({i, std::move(*event)});
  }
  // The last draft of the previous log is the one its last named pack or pick belongs to.
  std::optional<KeyedLine> last;
  for (auto it = events.rbegin(); it != events.rend() && !last; ++it) {
    if (auto key = keyed(it->event); key && !key->key.empty()) last = std::move(key);
  }
  if (!last || last->key != draft.key) return {};

  size_t first = events.size();
  std::string event_name;
  for (size_t i = 0; i < events.size(); ++i) {
    std::optional<KeyedLine> key = keyed(events[i].event);
    if (!key || key->key != draft.key) continue;
    if (first == events.size()) first = i;
    if (!key->event_name.empty()) event_name = key->event_name;
  }
  // The draft join just before the draft's first line, when no other draft's line
  // comes between them.
  std::optional<size_t> join;
  for (size_t i = first; i-- > 0;) {
    if (const auto* found = std::get_if<DraftLogEvent::Join>(&events[i].event.value)) {
      if (found->draft) {
        join = i;
        if (event_name.empty()) event_name = found->event_name;
      }
      break;
    }
    if (keyed(events[i].event)) break;
  }
  if (!draft.event_name.empty() && !event_name.empty() && draft.event_name != event_name) return {};

  std::vector<std::string> lines;
  if (join) lines.emplace_back(previous_lines[events[*join].line]);
  for (size_t i = first; i < events.size(); ++i) {
    std::optional<KeyedLine> key = keyed(events[i].event);
    if (key && key->key == draft.key) lines.emplace_back(previous_lines[events[i].line]);
  }
  return lines;
}

std::vector<std::string> earlier_draft_lines_in_file(const std::filesystem::path& previous_log,
                                                     const ContinuedDraft& draft) {
  auto file = util::open_regular_file(previous_log, util::Links::follow);
  if (!file) return {};
  const uint64_t size = static_cast<uint64_t>(file->info().st_size);
  const uint64_t begin = size > kDraftSearchBytes ? size - kDraftSearchBytes : 0;
  const std::string tail = read_bytes(file->fd(), begin, size);
  std::string_view text = tail;
  if (begin > 0) {  // the first line read is partial
    const size_t feed = text.find('\n');
    text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
  }
  return earlier_draft_lines(text, draft);
}

}  // namespace quor::log

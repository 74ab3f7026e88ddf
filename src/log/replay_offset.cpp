#include "log/replay_offset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "log/draft_line.h"
#include "log/previous_log.h"
#include "util/file_read.h"

namespace quor::log {

namespace {

constexpr uint64_t kWindowBytes = 32ull << 20;
constexpr uint64_t kFallbackTailBytes = 1ull << 20;
constexpr uint64_t kMaxDeckLineDistance = 256ull << 10;
constexpr std::string_view kGameStartMarker = "MatchGameRoomStateType_Playing";
constexpr std::string_view kDeckMarker = "\"deckCards\"";
// In both spellings of an event join ("EventJoin", "Event_Join").
constexpr std::string_view kJoinMarker = "Join";
constexpr uint64_t kJoinLineBytes = 64ull << 10;
constexpr size_t kShortNeedle = 8;

// The log is searched from its end backwards in pieces of this size, read into one
// reused buffer: the window is up to 32 MiB and only its end usually matters, and a
// buffer the size of the whole window costs more in fresh pages than the search.
constexpr uint64_t kPieceBytes = 1ull << 20;

// The bytes [begin, end) of the file open at `fd` into `out`; false on an error or a
// short read (the file was cut meanwhile).
bool read_range(int fd, uint64_t begin, uint64_t end, std::string& out) {
  out.resize(static_cast<size_t>(end - begin));
  size_t done = 0;
  while (done < out.size()) {
    ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(begin + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

ReplayStart fallback(uint64_t size) {
  return ReplayStart{size >= kFallbackTailBytes ? size - kFallbackTailBytes : 0, size > kFallbackTailBytes};
}

// The start of the last occurrence of `needle` that lies wholly inside `text`.
std::string_view::size_type last_occurrence(std::string_view text, std::string_view needle) {
  if (text.size() < needle.size()) return std::string_view::npos;
  if (needle.size() == 1) {  // a line feed: the C library's backward scan is fastest
    const void* found = ::memrchr(text.data(), needle.front(), text.size());
    return found ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) : std::string_view::npos;
  }
  if (needle.size() < kShortNeedle) {
    // A short needle barely lets the backward search skip: the C library's forward
    // search, keeping the last match, is several times faster.
    std::string_view::size_type last = std::string_view::npos;
    for (size_t from = 0;;) {
      const void* found = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
      if (found == nullptr) return last;
      last = static_cast<size_t>(static_cast<const char*>(found) - text.data());
      from = last + 1;
    }
  }
  std::boyer_moore_horspool_searcher searcher(needle.rbegin(), needle.rend());
  auto found = std::search(text.rbegin(), text.rend(), searcher);
  if (found == text.rend()) return std::string_view::npos;
  return static_cast<size_t>(text.rend() - found) - needle.size();
}

// The file position of the last occurrence of `needle` wholly inside [begin, end), or
// nullopt (also on a read error, `failed` then set). Pieces overlap by the needle's
// length less one, so an occurrence across two pieces is found.
std::optional<uint64_t> last_in_file(int fd, uint64_t begin, uint64_t end, std::string_view needle,
                                     std::string& buffer, bool& failed) {
  for (uint64_t piece_end = end; piece_end > begin;) {
    const uint64_t piece_begin = piece_end - begin > kPieceBytes ? piece_end - kPieceBytes : begin;
    const uint64_t read_end = std::min(end, piece_end + needle.size() - 1);
    if (!read_range(fd, piece_begin, read_end, buffer)) {
      failed = true;
      return std::nullopt;
    }
    if (auto at = last_occurrence(buffer, needle); at != std::string_view::npos) return piece_begin + at;
    piece_end = piece_begin;
  }
  return std::nullopt;
}

// The file position just after the last line feed in [begin, pos), or nullopt.
std::optional<uint64_t> line_start_in_file(int fd, uint64_t begin, uint64_t pos, std::string& buffer, bool& failed) {
  const std::optional<uint64_t> feed = last_in_file(fd, begin, pos, "\n", buffer, failed);
  return feed ? std::optional<uint64_t>(*feed + 1) : std::nullopt;
}

// The draft join line a tail that starts at `tail_start` begins inside of: the last
// join before it, when the tail's first draft line continues a draft and that join is a
// draft's (a join of another event means the tail's draft is not the joined one). It is
// searched for back to `window_start` only; none when it is not there, except in a log
// the window holds whole, which is then read from its start.
std::optional<uint64_t> draft_join_before(int fd, uint64_t window_start, uint64_t tail_start, uint64_t size,
                                          std::string& buffer) {
  std::string tail;
  if (!read_range(fd, tail_start, size, tail)) return std::nullopt;
  const size_t feed = tail.find('\n');
  if (feed == std::string::npos) return std::nullopt;
  const std::optional<ContinuedDraft> draft = draft_continued_in_text(std::string_view(tail).substr(feed + 1));
  if (!draft) return std::nullopt;

  bool failed = false;
  std::string line;
  for (uint64_t end = tail_start + feed; end > window_start;) {
    const std::optional<uint64_t> marker = last_in_file(fd, window_start, end, kJoinMarker, buffer, failed);
    if (failed) return std::nullopt;
    if (!marker) break;
    const uint64_t line_start = line_start_in_file(fd, window_start, *marker, buffer, failed).value_or(window_start);
    if (failed) return std::nullopt;
    // A join line is short: its first bytes tell what it is.
    const uint64_t line_end = std::min(size, *marker + kJoinLineBytes);
    if (!read_range(fd, line_start, line_end, line)) return std::nullopt;
    line.resize(std::min(line.size(), line.find('\n')));
    if (auto event = handle_draft_line(line)) {
      if (const auto* join = std::get_if<DraftLogEvent::Join>(&event->value)) {
        if (!join->draft) return std::nullopt;
        if (!draft->event_name.empty() && join->event_name != draft->event_name) return std::nullopt;
        return line_start;
      }
    }
    end = line_start;  // another line that holds the marker: search on before it
  }
  // No join in the whole log: the draft began at its top or in the game's previous log
  // (the game restarted during it), and the whole log is read.
  if (window_start == 0) return 0;
  return std::nullopt;
}

// With no game start: the last 1 MiB, reaching back to the join of a draft it begins
// inside of (a draft's lines are few; the lines between them are read as well).
ReplayStart fallback_or_draft(int fd, uint64_t size, uint64_t window_start, std::string& buffer) {
  const ReplayStart tail = fallback(size);
  if (tail.offset <= window_start) return tail;
  if (auto join = draft_join_before(fd, window_start, tail.offset, size, buffer)) return ReplayStart{*join, false};
  return tail;
}

}  // namespace

ReplayStart log_replay_offset(const std::filesystem::path& log_path, uint64_t size) {
  auto file = util::open_regular_file(log_path, util::Links::follow);
  return log_replay_offset(file ? file->fd() : -1, size);
}

ReplayStart log_replay_offset(int log_fd, uint64_t size) {
  struct stat info {};
  if (log_fd < 0 || ::fstat(log_fd, &info) != 0 || !S_ISREG(info.st_mode)) return fallback(size);
  // The window runs to the file's end as it is now: lines written since the caller
  // took the size are searched as well.
  const uint64_t window_start = size >= kWindowBytes ? size - kWindowBytes : 0;
  const uint64_t window_end = static_cast<uint64_t>(info.st_size);
  if (window_end < window_start + kGameStartMarker.size()) return fallback(size);

  std::string buffer;
  bool failed = false;
  const std::optional<uint64_t> game_start =
      last_in_file(log_fd, window_start, window_end, kGameStartMarker, buffer, failed);
  if (failed) return fallback(size);
  if (!game_start) return fallback_or_draft(log_fd, size, window_start, buffer);
  const uint64_t game_line = line_start_in_file(log_fd, window_start, *game_start, buffer, failed).value_or(window_start);
  if (failed) return fallback(size);
  if (game_line - window_start < kDeckMarker.size()) return ReplayStart{game_line, false};

  // Only a deck marker on the lines before the game-start line counts, and only one
  // whose line begins at most 256 KiB before it: the search looks no further back
  // than that (and one byte more, for the line feed before a line that begins there).
  const uint64_t search_start =
      game_line - window_start > kMaxDeckLineDistance + 1 ? game_line - kMaxDeckLineDistance - 1 : window_start;
  const std::optional<uint64_t> deck_marker =
      last_in_file(log_fd, search_start, game_line - 1, kDeckMarker, buffer, failed);
  if (failed) return fallback(size);
  if (!deck_marker) return ReplayStart{game_line, false};
  const std::optional<uint64_t> feed_after = line_start_in_file(log_fd, search_start, *deck_marker, buffer, failed);
  if (failed) return fallback(size);
  // No line feed in the searched bytes: the line begins at the window's start, or
  // further back than the search (too far).
  if (!feed_after && search_start != window_start) return ReplayStart{game_line, false};
  const uint64_t deck_line = feed_after.value_or(window_start);
  if (game_line - deck_line <= kMaxDeckLineDistance) return ReplayStart{deck_line, false};
  return ReplayStart{game_line, false};
}

}  // namespace quor::log

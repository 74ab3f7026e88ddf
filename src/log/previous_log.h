#pragma once
// A draft that began before the game's last start: the game moves its log aside at each
// start ("Player.log" becomes "Player-prev.log"), so a draft resumed after a restart has
// its first picks only in the previous log. These functions find such a draft at the
// start of the log and the same draft's lines in the previous log.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor::log {

// Neither log is read further than this: from the start of the log, from the end of the
// previous one.
inline constexpr uint64_t kDraftSearchBytes = 32ull << 20;

// The draft the log joins in the middle: the draft its first draft line belongs to, when
// that line is a pack or pick past the draft's first pick (no event join, no first pack
// before it).
struct ContinuedDraft {
  std::string key;         // its draft id, else its event name
  std::string event_name;  // empty when the line does not say
  bool operator==(const ContinuedDraft&) const = default;
};

// Reads the first lines of the log open at `log_fd` (at most kDraftSearchBytes of them);
// none when its first draft line starts a draft, or it has none.
std::optional<ContinuedDraft> draft_continued_in_log(int log_fd);

// The same over text read from a line's start; a last line without its line feed is
// left out (the game is still writing it).
std::optional<ContinuedDraft> draft_continued_in_text(std::string_view text);

// The previous log beside `log_path`: "Player.log" gives "Player-prev.log".
std::filesystem::path previous_log_path(const std::filesystem::path& log_path);

// The draft lines (its event join, packs and picks) of `draft` in the text of the
// previous log (read from a line's start), in order: only when the last draft there is that draft (same key, and the
// same event where both name one); else none. The join is the last draft join before the
// draft's first line.
std::vector<std::string> earlier_draft_lines(std::string_view previous_text, const ContinuedDraft& draft);

// The same read from the file at `previous_log` (its last kDraftSearchBytes; only a
// regular file); none when it is missing or unreadable.
std::vector<std::string> earlier_draft_lines_in_file(const std::filesystem::path& previous_log,
                                                     const ContinuedDraft& draft);

}  // namespace quor::log

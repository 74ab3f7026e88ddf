#pragma once

// The result of a finished match as the match room's end line states it, and the
// classification of event ids into match and queue kinds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quor::log {

class LogLine;

struct MatchResultEvent {
  std::optional<uint64_t> timestamp;  // the line's own "timestamp"
  std::string match_id;               // empty when the line has none
  std::string event_id;
  std::string player_name;
  std::string opponent_name;  // "Opponent" when the line does not name one
  std::string reason;         // as the log writes it ("ResultReason_Concede")
  int64_t team_id = 0;
  int64_t winning_team_id = 0;
  uint32_t games_won = 0;
  uint32_t games_lost = 0;
  bool won = false;
  bool operator==(const MatchResultEvent&) const = default;
};

// Reads a match-end line. `local_seat` is the user's seat as the game-state tracker
// knew it before this line; without it there is no event.
std::optional<MatchResultEvent> handle_match_result_line(const LogLine& line, std::optional<int64_t> local_seat);
std::optional<MatchResultEvent> handle_match_result_line(std::string_view line, std::optional<int64_t> local_seat);

// "Limited", "Ranked", "Play", the event id itself, or "Match" for an empty id.
std::string classify_match_kind(std::string_view event_id);
// "Quick Draft", "Traditional Draft", "Premier Draft", "Sealed", "Ranked", "Play",
// "Direct Challenge", the event id itself, or "Match" for an empty id.
std::string classify_queue_kind(std::string_view event_id);

}  // namespace quor::log

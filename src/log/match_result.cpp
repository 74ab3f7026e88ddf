#include "log/match_result.h"

#include <initializer_list>

#include "log/log_line.h"
#include "log/log_json.h"
#include "log/line_text.h"
#include "util/unicode.h"

namespace quor::log {

namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (std::string_view needle : needles) {
    if (contains(text, needle)) return true;
  }
  return false;
}

bool is_play(std::string_view lower_event_id) {
  return lower_event_id == "play" || contains(lower_event_id, "play_");
}

}  // namespace

std::optional<MatchResultEvent> handle_match_result_line(const LogLine& line, std::optional<int64_t> local_seat) {
  if (!line.kinds().match_end) return std::nullopt;
  const ParsedJson* parsed = line.object();
  if (!parsed) return std::nullopt;
  JsonValue object = parsed->root();

  auto state_event = member(object, "matchGameRoomStateChangedEvent");
  auto room = state_event ? member(*state_event, "gameRoomInfo") : std::nullopt;
  auto config = room ? member(*room, "gameRoomConfig") : std::nullopt;
  auto reserved = config ? array_member(*config, "reservedPlayers") : std::nullopt;
  if (!reserved || !local_seat) return std::nullopt;

  auto user = find_player_by_seat(*reserved, *local_seat);
  if (!user) return std::nullopt;
  auto opponent = find_other_player(*reserved, *local_seat);
  auto team_id = integer_member(*user, "teamId");
  if (!team_id) return std::nullopt;

  auto final_result = member(*room, "finalMatchResult");
  auto results = final_result ? array_member(*final_result, "resultList") : std::nullopt;
  if (!results || results->begin() == results->end()) return std::nullopt;
  std::optional<JsonValue> deciding = last_match_result(*results);
  if (!deciding) {
    for (JsonValue result : *results) deciding = result;  // the list's last element
  }
  auto winning_team_id = integer_member(*deciding, "winningTeamId");
  if (!winning_team_id) return std::nullopt;

  MatchResultEvent event;
  event.team_id = *team_id;
  event.winning_team_id = *winning_team_id;
  event.won = *team_id == *winning_team_id;

  GameResults games(*results);
  while (auto game = games.next_game_result()) {
    auto winner = integer_member(*game, "winningTeamId");
    if (!winner) continue;
    if (*winner == *team_id) {
      ++event.games_won;
    } else {
      ++event.games_lost;
    }
  }

  if (auto timestamp = member(object, "timestamp")) event.timestamp = integer_from_number_or_text(*timestamp);

  // The final result's id wins; a non-text value there does not fall back.
  auto final_match_id = final_result ? member(*final_result, "matchId") : std::nullopt;
  auto match_id = final_match_id ? final_match_id : member(*config, "matchId");
  if (match_id) event.match_id = bounded_log_name(as_text(*match_id).value_or(""));

  event.event_id = bounded_log_name(text_member(*user, "eventId").value_or(""));
  event.player_name = bounded_log_name(text_member(*user, "playerName").value_or(""));
  auto opponent_name = opponent ? text_member(*opponent, "playerName") : std::nullopt;
  event.opponent_name = opponent_name ? bounded_log_name(*opponent_name) : std::string("Opponent");
  event.reason = bounded_log_name(text_member(*deciding, "reason").value_or(""));
  return event;
}

std::optional<MatchResultEvent> handle_match_result_line(std::string_view line, std::optional<int64_t> local_seat) {
  return handle_match_result_line(LogLine(line), local_seat);
}

std::string classify_match_kind(std::string_view event_id) {
  std::string lower = util::to_lower_unicode(event_id);
  if (contains_any(lower, {"draft", "sealed"})) return "Limited";
  if (contains_any(lower, {"ladder", "ranked"})) return "Ranked";
  if (is_play(lower)) return "Play";
  if (!event_id.empty()) return std::string(event_id);
  return "Match";
}

std::string classify_queue_kind(std::string_view event_id) {
  std::string lower = util::to_lower_unicode(event_id);
  if (contains_any(lower, {"quickdraft", "quick_draft"})) return "Quick Draft";
  if (contains_any(lower, {"traditionaldraft", "traddraft", "trad_draft"})) return "Traditional Draft";
  if (contains_any(lower, {"premierdraft", "compdraft"})) return "Premier Draft";
  if (contains(lower, "sealed")) return "Sealed";
  if (contains_any(lower, {"ladder", "ranked"})) return "Ranked";
  if (is_play(lower)) return "Play";
  if (contains_any(lower, {"challenge", "friendly"})) return "Direct Challenge";
  if (!event_id.empty()) return std::string(event_id);
  return "Match";
}

}  // namespace quor::log

#include "log/rank_line.h"

#include "log/log_line.h"
#include "log/log_json.h"
#include "log/line_text.h"

namespace quor::log {

std::optional<RankRecord> read_rank_record(const JsonValue& object, std::string_view prefix) {
  std::string key(prefix);
  auto read = [&](std::string_view suffix) {
    key.resize(prefix.size());
    key += suffix;
    return member(object, key);
  };
  auto count = [&](std::string_view suffix) -> uint32_t {
    auto value = read(suffix);
    return value ? as_low32(*value).value_or(0) : 0;
  };

  RankRecord record;
  auto season = read("SeasonOrdinal");
  auto season_number = season ? as_low32(*season) : std::nullopt;
  if (!season_number) return std::nullopt;
  record.season_ordinal = *season_number;
  auto rank_class = read("Class");
  auto class_text = rank_class ? as_text(*rank_class) : std::nullopt;
  if (!class_text) return std::nullopt;
  record.rank_class = bounded_log_name(*class_text);
  record.level = count("Level");
  record.step = count("Step");
  record.matches_won = count("MatchesWon");
  record.matches_lost = count("MatchesLost");
  record.matches_drawn = count("MatchesDrawn");
  return record;
}

std::optional<RankUpdate> handle_rank_line(const LogLine& line) {
  if (!line.kinds().rank) return std::nullopt;
  const ParsedJson* parsed = line.object();
  if (!parsed) return std::nullopt;
  auto constructed = read_rank_record(parsed->root(), "constructed");
  if (!constructed) return std::nullopt;
  auto limited = read_rank_record(parsed->root(), "limited");
  if (!limited) return std::nullopt;
  return RankUpdate{std::move(*constructed), std::move(*limited)};
}

std::optional<RankUpdate> handle_rank_line(std::string_view line) { return handle_rank_line(LogLine(line)); }

}  // namespace quor::log

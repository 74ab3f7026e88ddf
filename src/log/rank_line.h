#pragma once

// The game's rank line: one line carries the constructed and the limited rank.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace simdjson::dom {
class element;
}

namespace quor::log {

class LogLine;

// The rank of one mode as one line states it.
struct RankRecord {
  uint32_t season_ordinal = 0;
  std::string rank_class;  // "class" in files and replies, as the game writes it ("Gold")
  uint32_t level = 0;
  uint32_t step = 0;
  uint32_t matches_won = 0;
  uint32_t matches_lost = 0;
  uint32_t matches_drawn = 0;
  bool operator==(const RankRecord&) const = default;
};

struct RankUpdate {
  RankRecord constructed;
  RankRecord limited;
  bool operator==(const RankUpdate&) const = default;
};

// Both ranks of a rank line; nothing for any other line or when either rank lacks its
// season or class.
std::optional<RankUpdate> handle_rank_line(const LogLine& line);
std::optional<RankUpdate> handle_rank_line(std::string_view line);

// The rank whose keys begin with `prefix` ("constructed" or "limited"), read from the
// object's own members.
std::optional<RankRecord> read_rank_record(const simdjson::dom::element& object, std::string_view prefix);

}  // namespace quor::log

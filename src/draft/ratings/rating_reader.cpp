/*
 * Turns rating JSON into records through one field table, shared by the list reader and the
 * single-value reader, and separately keys finished records by card id. Read failures travel back
 * in the Result, so a caller checks it before mapping the list.
 */
#include "draft/ratings/rating_reader.h"

#include <tuple>

#include "util/json_read.h"

template <>
struct quor::util::json::Record<quor::Rating> {
  static constexpr std::string_view name = "Rating";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::ignore,
                                         .positional = Positional::trailing_optional};
  // Keep this order: positional arrays are matched to it by place, so swapping avg_seen and
  // avg_pick would silently swap their values.
  static constexpr auto fields = std::tuple{
      field("mtga_id", &Rating::mtga_id).alias("card_id"),
      field("name", &Rating::name),
      field("color", &Rating::color).optional(),
      field("rarity", &Rating::rarity).optional(),
      field("url", &Rating::url).optional(),
      field("types", &Rating::types).optional(),
      field("avg_seen", &Rating::avg_seen),
      field("avg_pick", &Rating::avg_pick),
      field("seen_count", &Rating::seen_count),
      field("game_count", &Rating::game_count),
      field("ever_drawn_game_count", &Rating::ever_drawn_game_count),
      field("play_rate", &Rating::play_rate),
      field("ever_drawn_win_rate", &Rating::ever_drawn_win_rate),
      field("drawn_improvement_win_rate", &Rating::drawn_improvement_win_rate),
  };
};

namespace quor::draft::ratings {

Result<std::vector<Rating>> parse_rating_list(std::string_view text) {
  return util::json::read<std::vector<Rating>>(text);
}

Result<Rating> deserialize_rating_value(const util::json::Value& value) { return util::json::read<Rating>(value); }

RatingMap map_ratings_by_card_id(std::vector<Rating> ratings) {
  RatingMap map;
  map.reserve(ratings.size());
  for (Rating& rating : ratings) {
    const uint32_t id = rating.mtga_id;
    // Two records with id 7 leave one entry, so the map can be smaller than the list.
    map.insert_or_assign(id, std::move(rating));
  }
  return map;
}

}  // namespace quor::draft::ratings

#pragma once

// Readers of 17Lands rating records. A record is a JSON object (keys in any order,
// `card_id` a second name of `mtga_id`, unknown keys skipped) or a positional array of
// the fields in declaration order (two to fourteen values). Counts accept only JSON
// integers in range; rates accept any number; only the statistics may be null.

#include <cstddef>
#include <string_view>
#include <vector>

#include "records/rating.h"
#include "util/result.h"

namespace quor::util::json {
class Value;
}

namespace quor::draft::ratings {

// The largest rating file the program reads (a cached service reply, a supplemental
// pack): real ones are far smaller; anything bigger is not one of them.
inline constexpr std::size_t kMaxRatingFileBytes = 16 * 1024 * 1024;

// Reads a whole text holding one JSON array of records, in one pass. Only white space
// may follow the array; any bad record fails the whole list.
Result<std::vector<Rating>> parse_rating_list(std::string_view text);

// Reads one record from a parsed value (object or positional array).
Result<Rating> deserialize_rating_value(const util::json::Value& value);

// The records by Arena id; a later record with the same id replaces an earlier one.
RatingMap map_ratings_by_card_id(std::vector<Rating> ratings);

}  // namespace quor::draft::ratings

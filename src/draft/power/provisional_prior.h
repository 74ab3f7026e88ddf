#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cards/card_facts.h"
#include "draft/power/power_catalog.h"
#include "records/rating.h"

namespace quor::draft::power {

// A provisional Quor Power entry for a card known only by its 17Lands record (or its
// Arena id alone): facts built from the record's name, colours, rarity and types, scored
// under the built-in methodology. Never fails; the built-in methodology failing to load
// is a defect of the build and ends the program.
RatingSourceEntry provisional_power_assessment(uint32_t arena_id, const std::optional<Rating>& rating,
                                               std::string_view set);

namespace detail {
// The facts that provisional_power_assessment scores (exposed for its tests).
cards::CardFacts provisional_card_facts(uint32_t arena_id, const std::optional<Rating>& rating, std::string_view set);
}  // namespace detail

}  // namespace quor::draft::power

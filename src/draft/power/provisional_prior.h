#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

// provisional_power_assessment of the cards met before, each kept with the record and
// set code it was worked out from and worked out again when either differs, so a draft
// that asks for the same cards on every pick scores each card once. Its owner's lock
// guards it; the owner clears it when a new draft starts.
class ProvisionalPriorMemo {
 public:
  // A pack line naming far more cards than a season's sets hold starts the memo afresh.
  static constexpr std::size_t kMaxCards = 50'000;

  RatingSourceEntry assess(uint32_t arena_id, const std::optional<Rating>& rating, std::string_view set);
  void clear() { kept_.clear(); }
  std::size_t size() const { return kept_.size(); }

 private:
  struct Kept {
    std::optional<Rating> rating;
    std::string set;
    RatingSourceEntry entry;
  };
  std::unordered_map<uint32_t, Kept> kept_;
};

namespace detail {
// The facts that provisional_power_assessment scores (exposed for its tests).
cards::CardFacts provisional_card_facts(uint32_t arena_id, const std::optional<Rating>& rating, std::string_view set);
}  // namespace detail

}  // namespace quor::draft::power

#pragma once

// The pieces of the deck-build evaluation (`evaluate_deck_builds`, build_records.h): the
// marginal value of one more copy of a card, the penalty on duplicate copies, and the
// colour combinations tried. Pure computation: no files, no locks, no errors. A card's
// review fact is found under cards::card_name_key of its name.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_review_fact.h"
#include "draft/advisor/build_records.h"

namespace quor::draft::advisor {

// What adding copy number `copy_number` (1 for the first in the deck) of `card` is worth
// to `selection`: the card's score, less the mana-curve overflow at its mana value, plus
// the cheap-slot, removal and card-advantage bonuses, less the duplicate-copy penalty,
// plus a small bonus for a synergy enabler whose payoff is already selected.
double deck_card_value(const BuildCard& card, std::span<const BuildCard> selection, uint32_t copy_number,
                       bool aggressive, const cards::ReviewFactMap& facts);

// The penalty for holding `copies` copies of the card (0 below two): a per-extra-copy rate
// by role, cost and narrowness, times the extra copies, at most 8.0.
double duplicate_copy_penalty(const BuildCard& card, uint32_t copies, const cards::ReviewFactMap& facts);

// Every `size`-letter combination of `letters`, in lexicographic order of positions
// ("BGR", 2 gives "BG", "BR", "GR").
std::vector<std::string> color_combinations(std::string_view letters, std::size_t size);

}  // namespace quor::draft::advisor

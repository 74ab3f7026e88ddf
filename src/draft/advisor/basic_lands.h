#pragma once

// A basic land is free in every deck: taking one is never worth a pick over any other
// card, whatever the data says of it. With no win rates every card of a pack stands at
// the same prior, and a basic land would otherwise lead it. This rule holds in every
// ranking (the live draft, the practice draft and its bots) and in every colour count.

#include <vector>

#include "draft/advisor/pack_card.h"
#include "records/rating.h"

namespace quor::draft::advisor {

// How far below the weakest other card of the pack a basic land's score is set: further
// than every pool term added after the ranking (synergy tiebreakers, lane fit) can lift
// that card's neighbours apart.
inline constexpr double kBasicLandMargin = 10.0;

// A basic land: a basic land's name, or "Basic" and "Land" among its type words.
bool is_basic_land_card(const Rating& rating);

// Puts the basic lands of a ranked pack below every other card and says why: each gets
// the score of the weakest other card less the margin, as its base score too (no pool
// fit), the grade "F" and the power 1, and the cards are ordered by score again. A basic
// land is the pick only when the pack holds nothing else.
void rank_basic_lands_last(std::vector<PackCard>& cards, const RatingMap& ratings);

}  // namespace quor::draft::advisor

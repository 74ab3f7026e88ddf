#pragma once

// The pick scorer: one `PackCard` per card of a pack, with its base score, grade, power
// number, confidence, the pool-dependent terms (colour fit, creature need, curve, colour
// signal, set notes) and the written explanation. Pure: it changes none of its inputs.

#include <cstdint>
#include <map>
#include <vector>

#include "draft/advisor/lane_advice.h"
#include "draft/advisor/pack_card.h"
#include "draft/ratings/supplemental_loading.h"
#include "records/rating.h"

namespace quor::draft::advisor {

// What the ranking works out once per pack and every card's score reads.
struct PackFigures {
  LaneAdvice lane;                   // the pool's lane advice; `lane.lane` is the lane text
  std::vector<char> lane_letters;    // the characters of the lane text
  std::map<char, double> color_signals;  // colour letter to signal value; only colours with one
  double gih_prior = 0.5;            // the set's mean GIH win rate, a fraction
  std::vector<double> shrunk_gih_scores;  // every rated card's shrunk score, ascending
};

// A GIH win rate `win_rate` over `games` games pulled toward `prior` as if 300 games at
// the prior had been added, in percent. The ranking's population and each card use it.
double shrunk_gih_score(double prior, double win_rate, double games);

// One record per id of `pack`, in pack order, with `pack_index` and `display_index` both
// the card's position. Never fails: unrated cards are scored from their supplemental
// entries, their power rating or their rarity.
std::vector<PackCard> score_pack_candidates(const std::vector<uint32_t>& pack, const std::vector<uint32_t>& pool,
                                            const RatingMap& ratings,
                                            const ratings::SupplementalRatings& supplemental,
                                            const PackFigures& figures, const RankContext& context);

}  // namespace quor::draft::advisor

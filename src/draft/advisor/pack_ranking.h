#pragma once

// Ranks one draft pack for one drafter: works out the lane, the colour signals from the
// colours seen and the set's GIH figures once, scores every card, places each card in
// the game's on-screen order of the pack and sorts the cards best first.

#include <cstdint>
#include <map>
#include <vector>

#include "draft/advisor/pack_card.h"
#include "draft/advisor/pick_scorer.h"
#include "draft/ratings/supplemental_loading.h"
#include "records/rating.h"

namespace quor::draft::advisor {

// The ranked pack, best first. A repeated id is a separate card. Never fails.
std::vector<PackCard> rank_pack_cards(const std::vector<uint32_t>& pack, const std::vector<uint32_t>& pool,
                                      const RatingMap& ratings, const ratings::SupplementalRatings& supplemental,
                                      const RankContext& context);

// Sorts by score, highest first; equal scores keep their order. A NaN score sorts after
// every number, NaNs keeping their order among themselves.
void sort_pack_cards_by_score(std::vector<PackCard>& cards);

// Colour letter to signal value from the colour texts seen (none below 20 entries): a
// colour seen more than usual gains up to 1.5, one seen less loses up to 1.2.
std::map<char, double> color_signal_table(const std::vector<std::string>& seen_colors);

// The mean of every positive GIH win rate of `ratings`; 0.5 when there is none.
double gih_prior(const RatingMap& ratings);

// The shrunk score of every rating with a positive GIH win rate, ascending.
std::vector<double> shrunk_gih_population(const RatingMap& ratings, double prior);

// Everything `score_pack_candidates` needs of a pack besides its cards.
PackFigures pack_figures(const std::vector<uint32_t>& pool, const RatingMap& ratings, const RankContext& context);

}  // namespace quor::draft::advisor

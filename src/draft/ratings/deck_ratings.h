#pragma once

// Which of the memo's rating maps belongs to a deck: the deck view rates its cards with
// the ratings of the deck's own set, not with whichever set the memo happens to hold first.

#include <cstdint>
#include <unordered_map>

#include "draft/ratings/rating_engine.h"

namespace quor::draft::ratings {

// The rating map of `cache` that rates the most of `deck_counts`' card ids; on a tie the
// entry whose key sorts first. An empty map when the cache is empty or rates none of them.
// The reference stays valid until the cache changes.
const RatingMap& ratings_for_deck(const RatingsCache& cache, const std::unordered_map<uint32_t, uint32_t>& deck_counts);

}  // namespace quor::draft::ratings

#include "draft/ratings/deck_ratings.h"

#include <cstddef>
#include <string>

namespace quor::draft::ratings {

const RatingMap& ratings_for_deck(const RatingsCache& cache, const std::unordered_map<uint32_t, uint32_t>& deck_counts) {
  static const RatingMap kNone;
  const RatingMap* best = &kNone;
  const std::string* best_key = nullptr;
  size_t best_rated = 0;
  for (const auto& [key, entry] : cache) {
    size_t rated = 0;
    for (const auto& [card_id, copies] : deck_counts) rated += entry.ratings.contains(card_id) ? 1 : 0;
    if (rated == 0) continue;
    if (rated > best_rated || (rated == best_rated && key < *best_key)) {
      best = &entry.ratings;
      best_key = &key;
      best_rated = rated;
    }
  }
  return *best;
}

}  // namespace quor::draft::ratings

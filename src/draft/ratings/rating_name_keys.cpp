/*
 * Chooses one record per card-name key under a single ordering, either by scanning for one key or
 * by indexing a whole map, so both routes agree on the winner.
 */
#include "draft/ratings/rating_name_keys.h"

#include "cards/card_text.h"

namespace quor::draft::ratings {
namespace {

uint32_t games_in_hand(const Rating& rating) { return rating.ever_drawn_game_count.value_or(0); }

// Whether `candidate` beats `best` for one key.
bool better_for_key(const Rating& candidate, const Rating& best) {
  if (games_in_hand(candidate) != games_in_hand(best)) return games_in_hand(candidate) > games_in_hand(best);
  // Distinct ids settle equal counts, so the winner does not depend on the map's iteration order.
  return candidate.mtga_id < best.mtga_id;
}

}  // namespace

std::string name_key(std::string_view name) { return cards::card_name_key(name); }

const Rating* best_rating_for_name_key(const RatingMap& ratings, std::string_view key) {
  const Rating* best = nullptr;
  for (const auto& [id, rating] : ratings) {
    if (name_key(rating.name) != key) continue;
    if (best == nullptr || better_for_key(rating, *best)) best = &rating;
  }
  return best;
}

NameKeyIndex index_ratings_by_name_key(const RatingMap& ratings) {
  NameKeyIndex index;
  index.reserve(ratings.size());
  for (const auto& [id, rating] : ratings) {
    auto [slot, inserted] = index.try_emplace(name_key(rating.name), id);
    // A repeated key keeps its first id until beaten: 500 games under id 7, then 800 under id 9,
    // moves the slot to 9.
    if (!inserted && better_for_key(rating, ratings.at(slot->second))) slot->second = id;
  }
  return index;
}

}  // namespace quor::draft::ratings

#include <algorithm>

#include "draft/ratings/rating_engine.h"

namespace quor::draft::ratings {
namespace {

// At most this many names go to one card-service metadata request.
constexpr std::size_t kMetadataBackfillNames = 75;

bool is_fresh(const RatingsCacheEntry& entry, std::chrono::system_clock::time_point now) {
  return entry.fetched_at > now || now - entry.fetched_at <= kRatingsCacheFreshFor;
}

void complete_card_cache(RatingEngine& engine, const RatingMap& ratings) {
  std::vector<Rating> records;
  records.reserve(ratings.size());
  for (const auto& [id, rating] : ratings) records.push_back(rating);
  (void)cards::insert_missing_cards(engine.cards_db, records);

  Result<std::vector<std::string>> names = cards::names_without_mana_cost(engine.cards_db);
  if (!names || names->empty() || !engine.cards.backfill_card_metadata) return;
  names->resize(std::min(names->size(), kMetadataBackfillNames));
  std::vector<cards::CardMetadataRecord> metadata = engine.cards.backfill_card_metadata(*names);
  if (!metadata.empty()) (void)cards::fill_missing_card_metadata(engine.cards_db, metadata);
}

}  // namespace

std::string ratings_cache_key(std::string_view set, std::string_view format) {
  std::string key(set);
  key += '_';
  key += format;
  return key;
}

const RatingMap& cached_17lands_ratings(RatingEngine& engine, std::string_view set, std::string_view format) {
  const std::string key = ratings_cache_key(set, format);
  if (auto found = engine.ratings_cache.find(key);
      found != engine.ratings_cache.end() && is_fresh(found->second, engine.seventeen_lands.current_time())) {
    return found->second.ratings;
  }
  // A failed fetch stores an empty map: the service is not asked again for 6 hours.
  RatingMap ratings = fetch_17lands_rating_map(engine.seventeen_lands, set, format).value_or(RatingMap{});
  complete_card_cache(engine, ratings);
  RatingsCacheEntry& entry = engine.ratings_cache[key];
  entry = RatingsCacheEntry{engine.seventeen_lands.current_time(), std::move(ratings)};
  return entry.ratings;
}

}  // namespace quor::draft::ratings

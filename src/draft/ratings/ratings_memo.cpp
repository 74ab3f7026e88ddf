#include <algorithm>

#include "cards/card_cache.h"
#include "draft/ratings/rating_engine.h"
#include "draft/ratings/rating_reader.h"

namespace quor::draft::ratings {
namespace {

// At most this many names go to one card-service metadata request.
constexpr std::size_t kMetadataBackfillNames = 75;

bool is_fresh(const RatingsCacheEntry& entry, std::chrono::system_clock::time_point now) {
  return entry.fetched_at > now || now - entry.fetched_at <= kRatingsCacheFreshFor;
}

// Rows for the rated cards; a failure only leaves the card cache less complete.
void add_rated_cards(SQLite::Database& db, const RatingMap& ratings) {
  std::vector<Rating> records;
  records.reserve(ratings.size());
  for (const auto& [id, rating] : ratings) records.push_back(rating);
  (void)cards::insert_missing_cards(db, records);
}

// The request to the ratings service, through the request worker: its answer replaces
// the memo entry (a failure keeps what was at hand), then the cached cards without a
// mana cost are completed from the card service. False when the worker refused it.
bool request_ratings(RatingEngine& engine, std::string key, std::string_view set, std::string_view format) {
  return util::run_or_queue(
      engine.cards.request_worker,
      [client = engine.seventeen_lands, scryfall = engine.cards.scryfall, memo = &engine.ratings_cache,
       db = &engine.cards.cards_db, key = std::move(key), set = std::string(set),
       format = std::string(format)](util::RequestWorker::Job& job) {
        Result<std::vector<Rating>> fetched = request_17lands_ratings(client, set, format);
        if (fetched) {
          RatingMap ratings = map_ratings_by_card_id(std::move(*fetched));
          const bool delivered = job.deliver([&] {
            add_rated_cards(*db, ratings);
            (*memo)[key] = RatingsCacheEntry{client.current_time(), std::move(ratings)};
          });
          if (!delivered) return;
        }
        if (!job.stopped()) cards::fill_missing_mana_costs(job, scryfall, *db, kMetadataBackfillNames);
      });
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
  const auto now = engine.seventeen_lands.current_time();
  if (auto found = engine.ratings_cache.find(key); found != engine.ratings_cache.end() && is_fresh(found->second, now)) {
    return found->second.ratings;
  }
  // What is at hand serves at once, for 6 hours unless the service's answer replaces it
  // sooner; a set that cannot be asked for stores an empty map.
  Result<RatingsAtHand> at_hand = ratings_at_hand(engine.seventeen_lands, set, format);
  RatingMap ratings = at_hand ? map_ratings_by_card_id(std::move(at_hand->list)) : RatingMap{};
  add_rated_cards(engine.cards.cards_db, ratings);
  engine.ratings_cache[key] = RatingsCacheEntry{now, std::move(ratings)};

  if (!at_hand || at_hand->fresh) {
    cards::backfill_missing_mana_costs(engine.cards, kMetadataBackfillNames);
  } else if (!request_ratings(engine, key, set, format)) {
    // The worker is busy: the next view asks again.
    engine.ratings_cache[key].fetched_at = {};
  }
  // Without a worker the answer has replaced the entry by now.
  return engine.ratings_cache[key].ratings;
}

}  // namespace quor::draft::ratings

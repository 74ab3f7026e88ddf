#include <algorithm>

#include "cards/card_cache.h"
#include "draft/ratings/rating_engine.h"
#include "draft/ratings/rating_reader.h"

namespace quor::draft::ratings {
namespace {

// At most this many names go to one card-service metadata request.
constexpr std::size_t kMetadataBackfillNames = 75;

using Clock = std::chrono::system_clock;
using RequestSchedule = util::RetrySchedule<Clock>;
using ScheduleField = RequestSchedule RatingsCacheEntry::Requests::*;

bool is_fresh(const RatingsCacheEntry& entry, Clock::time_point now) {
  return entry.fetched_at > now || now - entry.fetched_at <= kRatingsCacheFreshFor;
}

RatingsOrigin origin_at_hand(const Result<RatingsAtHand>& at_hand, const RatingMap& ratings) {
  if (!at_hand || ratings.empty()) return RatingsOrigin::nothing_at_hand;
  return at_hand->archive ? RatingsOrigin::builtin_archive : RatingsOrigin::cached_reply;
}

// Rows for the rated cards; a failure only leaves the card cache less complete.
void add_rated_cards(SQLite::Database& db, const RatingMap& ratings) {
  std::vector<Rating> records;
  records.reserve(ratings.size());
  for (const auto& [id, rating] : ratings) records.push_back(rating);
  (void)cards::insert_missing_cards(db, records);
}

// Notes how a request of the entry under `key` ended. An entry replaced meanwhile (no
// request of that field under way) is left alone.
void note_outcome(RatingsCache& memo, const std::string& key, ScheduleField request, bool succeeded,
                  Clock::time_point now) {
  auto found = memo.find(key);
  if (found == memo.end()) return;
  RequestSchedule& schedule = found->second.requests.*request;
  if (!schedule.sending()) return;
  if (succeeded) {
    schedule.succeeded();
  } else {
    schedule.failed(now);
  }
}

// The cached cards without a mana cost completed from the card service, as a step of
// a job, and the outcome noted on the entry's metadata schedule.
void complete_mana_costs(util::RequestWorker::Job& job, const SeventeenLandsEndpoint& client,
                         const cards::ScryfallEndpoint& scryfall, SQLite::Database& db, RatingsCache& memo,
                         const std::string& key) {
  if (job.stopped()) return;
  const Status filled = cards::fill_missing_mana_costs(job, scryfall, db, kMetadataBackfillNames);
  (void)job.read([&] { note_outcome(memo, key, &RatingsCacheEntry::Requests::metadata, filled.has_value(),
                                    client.current_time()); });
}

// The request to the ratings service, through the request worker: its answer replaces
// the memo entry's ratings (a failure keeps what was at hand), then the cached cards
// without a mana cost are completed from the card service. False when the worker
// refused it.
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
            // An entry that no longer awaits the answer was replaced meanwhile (by a
            // practice draft's table): it stays, and the answer waits on disk.
            auto found = memo->find(key);
            if (found == memo->end() || !found->second.requests.ratings.sending()) return;
            RatingsCacheEntry& entry = found->second;
            entry.fetched_at = client.current_time();
            entry.ratings = std::move(ratings);
            entry.origin = RatingsOrigin::service_answer;
            entry.requests.ratings.succeeded();
          });
          if (!delivered) return;
        } else {
          // Nothing the views show changes: no answer to draw.
          const bool noted = job.read([&] {
            note_outcome(*memo, key, &RatingsCacheEntry::Requests::ratings, false, client.current_time());
          });
          if (!noted) return;
        }
        complete_mana_costs(job, client, scryfall, *db, *memo, key);
      });
}

// The card service's metadata request alone, through the request worker. False when
// the worker refused it.
bool request_metadata(RatingEngine& engine, std::string key) {
  return util::run_or_queue(engine.cards.request_worker,
                            [client = engine.seventeen_lands, scryfall = engine.cards.scryfall,
                             memo = &engine.ratings_cache, db = &engine.cards.cards_db,
                             key = std::move(key)](util::RequestWorker::Job& job) {
                              complete_mana_costs(job, client, scryfall, *db, *memo, key);
                            });
}

// Sends the entry's requests that are due at `now`: the 17Lands request (the metadata
// request follows it in the same job), else the metadata request alone. Each is marked
// as under way first, since without a worker it ends during the call.
void send_due_requests(RatingEngine& engine, const std::string& key, std::string_view set, std::string_view format,
                       RatingsCacheEntry& entry, Clock::time_point now) {
  if (entry.requests.ratings.due(now)) {
    const bool metadata_along = !entry.requests.metadata.sending();
    entry.requests.ratings.sent();
    if (metadata_along) entry.requests.metadata.sent();
    if (!request_ratings(engine, key, set, format)) {
      entry.requests.ratings.refused();
      if (metadata_along) entry.requests.metadata.refused();
    }
  } else if (entry.requests.metadata.due(now)) {
    entry.requests.metadata.sent();
    if (!request_metadata(engine, key)) entry.requests.metadata.refused();
  }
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
    send_due_requests(engine, key, set, format, found->second, now);
    return found->second.ratings;
  }
  // What is at hand serves at once, for 6 hours unless the service's answer replaces it
  // sooner; a set that cannot be asked for stores an empty map. The requests' schedules
  // stay, so failures go on counting until a success.
  Result<RatingsAtHand> at_hand = ratings_at_hand(engine.seventeen_lands, set, format);
  RatingMap ratings = at_hand ? map_ratings_by_card_id(std::move(at_hand->list)) : RatingMap{};
  add_rated_cards(engine.cards.cards_db, ratings);
  RatingsCacheEntry& entry = engine.ratings_cache[key];
  entry.fetched_at = now;
  entry.origin = origin_at_hand(at_hand, ratings);
  entry.ratings = std::move(ratings);
  if (!at_hand || at_hand->fresh) {
    entry.requests.metadata.owe();
  } else {
    entry.requests.ratings.owe();
  }
  send_due_requests(engine, key, set, format, entry, now);
  // Without a worker the answer has replaced the entry's ratings by now.
  return entry.ratings;
}

}  // namespace quor::draft::ratings

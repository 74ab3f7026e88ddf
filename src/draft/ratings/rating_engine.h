#pragma once

// What the rating layer needs of the application state. The Engine owns these; callers
// lend them for one call while they hold the Engine lock.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cards/card_identity_backfill.h"
#include "draft/power/power_catalog.h"
#include "draft/power/provisional_prior.h"
#include "draft/ratings/seventeenlands_client.h"
#include "records/rating.h"
#include "util/retry_schedule.h"

namespace quor::draft::ratings {

// Where a memo entry's ratings came from, which is what a view names them by: only the
// service's own answer is a live snapshot.
enum class RatingsOrigin : std::uint8_t {
  service_answer,   // the 17Lands service's answer
  cached_reply,     // the cached reply in the rating library folder (the service not asked, or not answering)
  builtin_archive,  // the set's built-in archive
  nothing_at_hand,  // none of these: an empty map
  practice_table,   // a practice draft's table, taken from the signed catalog
};

class RatingViewMemo;  // rating_sources.h

// The 17Lands ratings of one set and format as the Engine keeps them.
struct RatingsCacheEntry {
  std::chrono::system_clock::time_point fetched_at;  // when stored
  RatingMap ratings;  // what was at hand, or the service's answer; empty when there was neither
  // The requests that refresh the entry, each asked again after a failure: the
  // 17Lands request, and the card service's metadata request for the cached cards
  // without a mana cost. On the 17Lands endpoint's clock.
  struct Requests {
    util::RetrySchedule<std::chrono::system_clock> ratings;
    util::RetrySchedule<std::chrono::system_clock> metadata;
  } requests;
  RatingsOrigin origin = RatingsOrigin::service_answer;
};

// Keyed by set code, "_", format (both as callers pass them).
using RatingsCache = std::unordered_map<std::string, RatingsCacheEntry>;

// A memo entry younger than this (or dated in the future) is used as it is.
inline constexpr std::chrono::seconds kRatingsCacheFreshFor{21'600};

std::string ratings_cache_key(std::string_view set, std::string_view format);

// The signed catalog snapshot pinned for the live draft, as the rating view reads it.
struct PinnedCatalogView {
  const power::PowerCatalog& power;
  const RatingMap& ratings;
};

// The Engine's rating state, lent for one call. The card-data part (the card cache, the
// sets of ids already tried, whether the log is being replayed, the card service) is
// the card layer's own context.
struct RatingEngine {
  RatingsCache& ratings_cache;
  cards::CardBackfillContext& cards;
  const SeventeenLandsEndpoint& seventeen_lands;
  std::optional<PinnedCatalogView> pinned_draft;
  // The Power priors of the cards met in the live draft; none: each is worked out anew.
  power::ProvisionalPriorMemo* priors = nullptr;
  // The rating view of the live draft's cards, kept while they and its inputs stay the same
  // (see RatingViewMemo); none: built anew on every call.
  RatingViewMemo* views = nullptr;
};

// The ratings of a set and format from the memo, refreshed when older than 6 hours
// without waiting for the network: what is at hand (the built-in archive, else the
// cached reply, else nothing) is stored and returned at once, and when it is not fresh
// the 17Lands request goes to the card context's request worker, whose answer replaces
// the entry later (unless a practice draft's table took the entry's place meanwhile);
// the entry's origin says which of these it holds. A failed request is asked again by a
// later call after a growing wait (30 s, 2 min, 10 min, then 6 hours), what is at hand
// serving meanwhile; a success starts the waits over. A request the worker refuses goes out at the next call. The
// rated cards are added to the card cache, and up to 75 cached cards without a mana
// cost are completed from the card service through the same worker, that request asked
// again after a failure in the same way. Never fails and never makes a request during
// the call when there is a worker. The reference stays valid until the memo entry is
// replaced; callers that keep it copy it.
const RatingMap& cached_17lands_ratings(RatingEngine& engine, std::string_view set, std::string_view format);

}  // namespace quor::draft::ratings

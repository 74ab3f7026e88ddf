#pragma once

// What the rating layer needs of the application state. The Engine owns these; callers
// lend them for one call while they hold the Engine lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "cards/card_cache.h"
#include "draft/power/power_catalog.h"
#include "draft/ratings/seventeenlands_client.h"
#include "records/rating.h"

namespace quor::draft::ratings {

// The 17Lands ratings of one set and format as the Engine keeps them.
struct RatingsCacheEntry {
  std::chrono::system_clock::time_point fetched_at;
  RatingMap ratings;  // empty after a failed fetch
};

// Keyed by set code, "_", format (both as callers pass them).
using RatingsCache = std::unordered_map<std::string, RatingsCacheEntry>;

// A memo entry younger than this (or dated in the future) is used as it is.
inline constexpr std::chrono::seconds kRatingsCacheFreshFor{21'600};

std::string ratings_cache_key(std::string_view set, std::string_view format);

// The card-data services that a rating refresh and the rating view call. The
// application binds them to the card layer (with its card service endpoint and the
// Engine's sets of ids already tried); tests bind fakes.
struct CardDataServices {
  // Makes sure, as far as it can, that the card cache holds a row for each id.
  std::function<void(std::span<const uint32_t>)> backfill_card_identity;
  // The card service's metadata for up to 75 card names; empty when it fails.
  std::function<std::vector<cards::CardMetadataRecord>(std::span<const std::string>)> backfill_card_metadata;
  // Completes a ratings map from the card cache for the ids (a minimal record for a
  // cached card without one; blank fields of existing records filled).
  std::function<void(RatingMap&, std::span<const uint32_t>)> fill_card_metadata_map;
};

// The signed catalog snapshot pinned for the live draft, as the rating view reads it.
struct PinnedCatalogView {
  const power::PowerCatalog& power;
  const RatingMap& ratings;
};

// The Engine's rating state and services, lent for one call.
struct RatingEngine {
  RatingsCache& ratings_cache;
  SQLite::Database& cards_db;
  const SeventeenLandsClient& seventeen_lands;
  CardDataServices cards;
  std::optional<PinnedCatalogView> pinned_draft;
  bool replaying = false;  // the existing log is being replayed: no 17Lands fetch
};

// The ratings of a set and format from the memo, refreshed when older than 6 hours: a
// fetch (an error stores an empty map, so a failing service is asked again only after
// 6 hours), the rated cards added to the card cache, and up to 75 cached cards without
// a mana cost completed from the card service. Never fails. The reference stays valid
// until the memo entry is replaced; callers that keep it copy it.
const RatingMap& cached_17lands_ratings(RatingEngine& engine, std::string_view set, std::string_view format);

}  // namespace quor::draft::ratings

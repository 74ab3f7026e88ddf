#pragma once

// What the live draft advisor needs of the application state. The Engine owns these
// fields; a caller that holds the Engine lock lends them for one call, as it lends the
// rating and card-data contexts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cards/card_identity_backfill.h"
#include "draft/advisor/draft_view.h"
#include "draft/catalog/bundled_catalog.h"
#include "draft/catalog/catalog_service.h"
#include "draft/catalog/catalog_snapshot.h"
#include "draft/power/power_ratings.h"
#include "draft/power/provisional_prior.h"
#include "draft/ratings/rating_engine.h"
#include "draft/ratings/rating_sources.h"

namespace quor::draft::advisor {

class DeckTraitsMemo;  // build_records.h

// The catalog snapshots pinned for the drafts. All none until a draft pins one.
struct PinnedCatalogs {
  std::optional<catalog::CatalogSnapshot> draft;  // the live draft's snapshot
  std::optional<std::string> draft_key;           // the set code `draft` was pinned for
  std::optional<catalog::CatalogSnapshot> sim;    // the practice draft's snapshot
};

// A draft set aside while another one is followed, taken up again when a pack or a pick
// of it comes.
struct KeptDraft {
  std::string key;  // its draft id, else its event name
  std::string event_name;
  std::vector<uint32_t> pool;
  std::vector<SeenPack> seen_packs;
  uint32_t missing_picks = 0;
};

// Which draft the live one is, how many of its picks the log never showed, and the last
// few other drafts (a draft left for another event and resumed later goes on from its
// own pool).
struct DraftLedger {
  static constexpr size_t kKeptDrafts = 4;
  std::string key;             // the live draft's draft id or event name; empty until a line names it
  uint32_t missing_picks = 0;  // picks made before the pack shown that the pool lacks
  std::vector<KeptDraft> kept;  // the most recently left last
};

// The Engine's draft state and the services the advisor calls, lent for one call.
struct AdvisorContext {
  // The live draft.
  std::vector<uint32_t>& pool;         // picked ids, one per copy, in pick order
  std::vector<SeenPack>& seen_packs;   // each pack of the draft once
  std::string& event_name;             // the event being drafted
  std::optional<DraftView>& draft;     // the stored view
  std::optional<DraftSummary>& draft_summary;
  PinnedCatalogs& catalogs;
  DraftLedger& drafts;

  // Ratings: the 17Lands memo and its service.
  ratings::RatingsCache& ratings_cache;
  const ratings::SeventeenLandsEndpoint& seventeen_lands;

  // Card data: the card cache, the ids already tried, the card service endpoint (also
  // asked for review facts) and the one `replaying` flag, true while the existing log is
  // replayed: then no refresh is requested and nothing is fetched.
  cards::CardBackfillContext& cards;

  // The signed catalog: the service (snapshots, status, refresh thread) and the built-in
  // record with its key.
  catalog::CatalogService& catalog;
  catalog::BuiltinCatalogSource builtin_catalog = catalog::embedded_catalog_source();

  // The card review facts file (card-review-facts.json in the application data folder).
  std::filesystem::path review_facts_file{};  // empty until the caller sets it

  // The Power priors of the draft's cards, kept until a new draft starts (none: each is
  // worked out anew on every pick).
  power::ProvisionalPriorMemo* priors = nullptr;
  // Likewise the evidence of the draft's cards that no built-in data knows.
  power::UnratedEvidenceMemo* unrated_evidence = nullptr;
  // Likewise the power catalog of the draft's cards, made again when they or their rating
  // entries change (none: made anew on every pick).
  power::PowerCatalogMemo* power_catalogs = nullptr;
  // Likewise the rating view of the draft's cards (see ratings::RatingViewMemo).
  ratings::RatingViewMemo* rating_views = nullptr;
  // Likewise what the pool's review facts say to the deck builder.
  DeckTraitsMemo* deck_traits = nullptr;

  bool replaying() const { return cards.replaying; }
};

// The rating context for one call of the rating view: the memo, the card data, the
// 17Lands service and the live draft's pinned snapshot (its power catalog and ratings).
ratings::RatingEngine rating_engine_of(AdvisorContext& context);

}  // namespace quor::draft::advisor

#pragma once
// The draft advisor as the shell uses it: its records, the live advisor's entry points
// and the practice draft's view and commands.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cards/card_identity_backfill.h"
#include "draft/advisor/advisor_context.h"
#include "draft/advisor/build_records.h"
#include "draft/advisor/catalog_pinning.h"
#include "draft/advisor/draft_simulator.h"
#include "draft/advisor/draft_summary.h"
#include "draft/advisor/draft_view.h"
#include "draft/advisor/pack_ranking.h"
#include "draft/advisor/pack_recommendations.h"
#include "draft/advisor/pick_verdict.h"
#include "draft/catalog/catalog_snapshot.h"
#include "draft/power/power_catalog.h"
#include "draft/ratings/rating_engine.h"
#include "records/rating.h"
#include "util/result.h"

namespace quor::app {

// The Engine's share that the practice commands use, lent under the Engine lock.
struct PracticeLoan {
  std::optional<draft::advisor::SimDraftState>& sim;
  draft::advisor::PinnedCatalogs& catalogs;
  draft::ratings::RatingsCache& ratings_cache;
  cards::CardBackfillContext& cards;
};

// Sends an event (name, payload JSON) to the pages.
using PracticeEmit = std::function<void(std::string_view event, std::string_view payload_json)>;

// The practice draft's payload for the snapshot ({"draft", "view", "practice"}).
Result<nlohmann::json> practice_draft_view(const draft::advisor::SimDraftState& state, const RatingMap& ratings,
                                           const draft::power::PowerCatalog& catalog,
                                           const draft::catalog::CatalogSnapshot* pinned);
// The practice commands' bodies: the reply's JSON text or an error text.
Result<std::string> practice_start(PracticeLoan& loan, const PracticeEmit& emit, std::string_view set,
                                   std::string_view format, uint64_t seed);
Result<std::string> practice_pick(PracticeLoan& loan, const PracticeEmit& emit, uint32_t chosen_id);
void practice_reset(PracticeLoan& loan, const PracticeEmit& emit);

}  // namespace quor::app

#pragma once

// The practice draft's commands: start a draft dealt from a set's signed catalog snapshot,
// pick from the pack in front of the user (the bots pick beside), and reset; and the view
// of the practice pick that the pages show, coached like a live draft. A practice draft is
// pinned to one snapshot and one rating table when it starts, so later catalog refreshes
// do not change it.
//
// Start runs in two steps so that the catalog work happens before the Engine is locked:
// deal_practice_draft (no lock), then sim_start under the lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "draft/advisor/advisor_context.h"
#include "draft/advisor/draft_simulator.h"
#include "draft/advisor/draft_view.h"
#include "draft/catalog/catalog_service.h"
#include "draft/catalog/catalog_snapshot.h"
#include "draft/power/power_catalog.h"
#include "draft/ratings/rating_engine.h"
#include "draft/ratings/rating_sources.h"
#include "records/rating.h"
#include "util/result.h"

namespace SQLite {
class Database;
}

namespace quor::draft::advisor {

inline constexpr std::string_view kSimDraftEvent = "sim-draft";
inline constexpr std::string_view kActivityUpdateEvent = "activity-update";
// The pick label of a practice draft once its last pick is made.
inline constexpr std::string_view kPracticeCompleteLabel = "Practice draft complete";

// What the practice commands use outside the Engine.
struct PracticeServices {
  catalog::CatalogService& catalog;
  // The application handle: events reach every window through it, and a catalog refresh
  // started here announces its result through it. May be null (no events).
  std::shared_ptr<catalog::CatalogEventSink> app;
  // The system time (the rating table's fetch time and today's date).
  std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
  // The rating library folder, whose draft-ratings folder holds the supplemental packs.
  std::filesystem::path rating_library;
};

// The Engine's fields the commands read and write, lent while the caller holds its lock.
struct PracticeState {
  SQLite::Database& cards_db;
  ratings::RatingsCache& ratings_cache;  // the practice table goes under "{set}_{format}"
  std::optional<SimDraftState>& sim;
  PinnedCatalogs& catalogs;  // the practice pin is `catalogs.sim`
};

// A practice draft dealt but not yet stored.
struct PracticeDeal {
  SimDraftState state;
  RatingMap ratings;
  power::PowerCatalog catalog;
  catalog::CatalogSnapshot snapshot;
};

// The pinned snapshot as the start reply describes it: "online" for a remote snapshot,
// else "offline/cache" (a bundled one too).
struct SimCatalogInfo {
  std::string source;
  std::string source_revision;
  std::string catalog_revision;
  std::string status;
  std::string freshness = "Unknown";

  bool operator==(const SimCatalogInfo&) const = default;
};

struct SimStartReply {
  nlohmann::json draft;                 // the new state's JSON form
  std::vector<PackCard> suggestions;    // the first pack ranked, best first
  SimCatalogInfo catalog;
};

struct SimPickReply {
  nlohmann::json draft;               // the state after the pick, the bots' picks and the pass
  std::vector<PackCard> suggestions;  // the pack picked from, ranked before the pick
  uint32_t rank = 0;                  // the chosen card's place there, from 1; 0 when absent
  std::string recommended_name;
};

nlohmann::json sim_start_reply_to_value(const SimStartReply& reply);
nlohmann::json sim_pick_reply_to_value(const SimPickReply& reply);

// Asks for a catalog refresh (unforced), takes the set's snapshot for the format ("This
// set/format has no compatible cached catalog. Refresh data while online." without one),
// its rating table (one rating per card name) and power catalog, and deals the draft
// ("Not enough rated cards for this set to deal a pack."). Takes no Engine lock.
Result<PracticeDeal> deal_practice_draft(const PracticeServices& services, std::string_view set,
                                         std::string_view format, uint64_t seed);

// Under the Engine lock: writes the snapshot's card metadata into the card cache (its
// error ends the command with nothing stored), stores the rating table, the pin and the
// draft, builds the view, emits "sim-draft" and "activity-update" ("draft") and replies.
// A failing view is reported after the draft was stored, without events.
Result<SimStartReply> sim_start(PracticeState& engine, const PracticeServices& services, PracticeDeal deal);

// Under the Engine lock: the user's pick of `chosen_id` on a copy of the draft; stored,
// viewed and announced on success ("activity-update" is "draft", or "idle" after the
// draft's last pick). Errors: "No draft in progress.", "Pinned simulator
// ratings are missing.", and those of the pinned catalog and of the simulator, each with
// the draft unchanged; a failing view after the pick was stored.
Result<SimPickReply> sim_pick(PracticeState& engine, const PracticeServices& services, uint32_t chosen_id);

// Under the Engine lock: drops the draft and its pin (the rating table stays) and emits
// "activity-update" ("idle").
void sim_reset(PracticeState& engine, const PracticeServices& services);

// How a practice pick compared with the recommendation.
PickComparison practice_pick_comparison(const std::vector<PackCard>& suggestions, uint32_t chosen_id, uint32_t rank,
                                        const std::string& recommended_name);

// The payload of "sim-draft" and of the snapshot's "sim": {"draft", "view", "practice": true}.
// The catalog must cover the draft's set and format with its revision ("simulator catalog
// identity mismatch" otherwise). The supplemental ratings are read from `library` on
// every call.
Result<nlohmann::json> build_sim_draft_view(const SimDraftState& state, const RatingMap& ratings,
                                            const power::PowerCatalog& catalog,
                                            const std::optional<PickComparison>& last_pick,
                                            const std::optional<catalog::CatalogSnapshot>& pinned,
                                            const ratings::RatingLibrary& library);

}  // namespace quor::draft::advisor

#pragma once
// Temporary stand-ins for the draft advisor's records and entry points, with the
// advisor's own names and signatures, so that the shell builds and runs while the
// advisor is being written. Each goes as soon as the real one is in
// src/draft/advisor; nothing here ranks or judges a card.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "cards/card_identity_backfill.h"
#include "cards/card_review_fact.h"
#include "draft/catalog/bundled_catalog.h"
#include "draft/catalog/catalog_service.h"
#include "draft/catalog/catalog_snapshot.h"
#include "draft/power/power_catalog.h"
#include "draft/ratings/rating_engine.h"
#include "log/draft_line.h"
#include "records/rating.h"
#include "util/result.h"

namespace quor::draft::advisor {

struct SeenPack {
  std::vector<uint32_t> cards;
  uint32_t pack_number = 0;
  uint32_t pick_number = 0;
  bool operator==(const SeenPack&) const = default;
};

struct PackCard {
  uint32_t arena_id = 0;
  std::string name;
  double score = 0.0;
  double base_score = 0.0;
  double fit_delta = 0.0;
  bool operator==(const PackCard&) const = default;
};

struct PickVerdict {
  std::string label;
  std::string explanation;
};

struct DraftView {
  std::string set;
  std::string format;
  std::string pick_label;
  std::string pool_colors;
  std::string synergy_note;
  std::string pick_verdict;
  std::string pick_comparison;
  std::vector<PackCard> cards;
  bool operator==(const DraftView&) const = default;
};

struct DraftSummary {
  std::vector<uint32_t> pool;
  bool operator==(const DraftSummary&) const = default;
};

struct PinnedCatalogs {
  std::optional<catalog::CatalogSnapshot> draft;
  std::optional<std::string> draft_key;
  std::optional<catalog::CatalogSnapshot> sim;
};

struct AdvisorContext {
  std::vector<uint32_t>& pool;
  std::vector<SeenPack>& seen_packs;
  std::string& event_name;
  std::optional<DraftView>& draft;
  std::optional<DraftSummary>& draft_summary;
  PinnedCatalogs& catalogs;
  ratings::RatingsCache& ratings_cache;
  const ratings::SeventeenLandsEndpoint& seventeen_lands;
  cards::CardBackfillContext& cards;
  catalog::CatalogService& catalog;
  catalog::BuiltinCatalogSource builtin_catalog = catalog::embedded_catalog_source();
  std::filesystem::path review_facts_file;
  bool replaying() const { return cards.replaying; }
};

ratings::RatingEngine rating_engine_of(AdvisorContext& context);

// Keeps the draft state in step (join, pick, pack) and answers a view listing the
// pack's cards unranked, or a copy of the stored view for a pick.
std::optional<DraftView> build_pack_recommendations(AdvisorContext& context, const log::DraftLogEvent& event);
// The pool, or none when it is empty.
std::optional<DraftSummary> build_draft_summary(AdvisorContext& context);

nlohmann::json serialize_draft_view(const DraftView& view);
void write_draft_view_json(const DraftView& view, std::string& out);
nlohmann::json serialize_draft_summary(const DraftSummary& summary);
void write_draft_summary_json(const DraftSummary& summary, std::string& out);

PickVerdict pick_verdict_text(const std::vector<PackCard>& cards, std::string_view lane);
void annotate_card_roles(std::vector<PackCard>& cards, const cards::ReviewFactMap& facts);
std::string apply_synergy_tiebreakers(SQLite::Database& cards_db, std::vector<PackCard>& cards,
                                      const std::vector<uint32_t>& pool, const RatingMap& ratings,
                                      const cards::ReviewFactMap& facts);
void sort_pack_cards_by_score(std::vector<PackCard>& cards);

// The practice draft.
struct SimDraftState {
  std::string set_code;
  std::string format;
  bool operator==(const SimDraftState&) const = default;
};

// The Engine's share that the practice commands use, lent under the Engine lock.
struct PracticeContext {
  std::optional<SimDraftState>& sim;
  PinnedCatalogs& catalogs;
  ratings::RatingsCache& ratings_cache;
  cards::CardBackfillContext& cards;
};

Result<power::PowerCatalog> pinned_sim_power_catalog(const PinnedCatalogs& catalogs, const SimDraftState& state);
Result<nlohmann::json> build_sim_draft_view(const SimDraftState& state, const RatingMap& ratings,
                                            const power::PowerCatalog& catalog,
                                            const catalog::CatalogSnapshot* pinned);

}  // namespace quor::draft::advisor

namespace quor::draft::advisor {

// The practice commands' bodies. Each answers the reply's JSON text or an error text;
// `emit` sends an event (name, payload JSON) to the pages.
using PracticeEmit = std::function<void(std::string_view event, std::string_view payload_json)>;
Result<std::string> sim_start(PracticeContext& context, const PracticeEmit& emit, std::string_view set,
                              std::string_view format, uint64_t seed);
Result<std::string> sim_pick(PracticeContext& context, const PracticeEmit& emit, uint32_t chosen_id);
void sim_reset(PracticeContext& context, const PracticeEmit& emit);

}  // namespace quor::draft::advisor

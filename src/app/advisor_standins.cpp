#include "app/advisor_standins.h"

#include <algorithm>

namespace quor::draft::advisor {

ratings::RatingEngine rating_engine_of(AdvisorContext& context) {
  return {context.ratings_cache, context.cards, context.seventeen_lands, std::nullopt};
}

std::optional<DraftView> build_pack_recommendations(AdvisorContext& context, const log::DraftLogEvent& event) {
  if (const auto* join = std::get_if<log::DraftLogEvent::Join>(&event.value)) {
    if (join->event_name != context.event_name) {
      context.pool.clear();
      context.seen_packs.clear();
      context.draft.reset();
      context.draft_summary.reset();
    }
    context.event_name = join->event_name;
    return std::nullopt;
  }
  if (const auto* pick = std::get_if<log::DraftLogEvent::Pick>(&event.value)) {
    if (!pick->event_name.empty()) context.event_name = pick->event_name;
    context.pool.insert(context.pool.end(), pick->card_ids.begin(), pick->card_ids.end());
    return context.draft;
  }
  if (const auto* pack = std::get_if<log::DraftLogEvent::Pack>(&event.value)) {
    if (!pack->event_name.empty()) context.event_name = pack->event_name;
    context.draft_summary.reset();
    context.seen_packs.push_back({pack->card_ids, pack->pack_number, pack->pick_number});
    DraftView view;
    view.pick_label = "Pack " + std::to_string(pack->pack_number + 1) + " Pick " + std::to_string(pack->pick_number + 1);
    for (uint32_t id : pack->card_ids) view.cards.push_back({id, "#" + std::to_string(id), 0.0, 0.0, 0.0});
    return view;
  }
  return std::nullopt;
}

std::optional<DraftSummary> build_draft_summary(AdvisorContext& context) {
  if (context.pool.empty()) return std::nullopt;
  return DraftSummary{context.pool};
}

nlohmann::json serialize_draft_view(const DraftView& view) {
  nlohmann::json cards = nlohmann::json::array();
  for (const PackCard& card : view.cards) {
    cards.push_back({{"arena_id", card.arena_id},
                     {"name", card.name},
                     {"score", card.score},
                     {"base_score", card.base_score},
                     {"fit_delta", card.fit_delta}});
  }
  return {{"set", view.set},
          {"format", view.format},
          {"pick_label", view.pick_label},
          {"pool_colors", view.pool_colors},
          {"synergy_note", view.synergy_note},
          {"pick_verdict", view.pick_verdict},
          {"pick_comparison", view.pick_comparison},
          {"cards", cards}};
}

void write_draft_view_json(const DraftView& view, std::string& out) { out += serialize_draft_view(view).dump(); }

nlohmann::json serialize_draft_summary(const DraftSummary& summary) { return {{"pool", summary.pool}}; }

void write_draft_summary_json(const DraftSummary& summary, std::string& out) {
  out += serialize_draft_summary(summary).dump();
}

PickVerdict pick_verdict_text(const std::vector<PackCard>& cards, std::string_view) {
  if (cards.empty()) return {};
  return {"Take", cards.front().name};
}

void annotate_card_roles(std::vector<PackCard>&, const cards::ReviewFactMap&) {}

std::string apply_synergy_tiebreakers(SQLite::Database&, std::vector<PackCard>&, const std::vector<uint32_t>&,
                                      const RatingMap&, const cards::ReviewFactMap&) {
  return {};
}

void sort_pack_cards_by_score(std::vector<PackCard>& cards) {
  std::stable_sort(cards.begin(), cards.end(), [](const PackCard& a, const PackCard& b) { return a.score > b.score; });
}

Result<power::PowerCatalog> pinned_sim_power_catalog(const PinnedCatalogs&, const SimDraftState&) {
  return fail("practice drafts are not available in this build");
}

Result<nlohmann::json> build_sim_draft_view(const SimDraftState&, const RatingMap&, const power::PowerCatalog&,
                                            const catalog::CatalogSnapshot*) {
  return fail("practice drafts are not available in this build");
}

}  // namespace quor::draft::advisor

namespace quor::draft::advisor {

Result<std::string> sim_start(PracticeContext&, const PracticeEmit&, std::string_view, std::string_view, uint64_t) {
  return fail("practice drafts are not available in this build");
}

Result<std::string> sim_pick(PracticeContext& context, const PracticeEmit&, uint32_t) {
  if (!context.sim) return fail("No draft in progress.");
  return fail("practice drafts are not available in this build");
}

void sim_reset(PracticeContext& context, const PracticeEmit& emit) {
  context.sim.reset();
  context.catalogs.sim.reset();
  emit("activity-update", "\"idle\"");
}

}  // namespace quor::draft::advisor

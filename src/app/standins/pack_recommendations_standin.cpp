// Stands in for the live advisor's entry point until it lands: keeps the draft state in
// step and answers the pack's cards unranked.
#include "draft/advisor/pack_recommendations.h"

namespace quor::draft::advisor {

std::optional<DraftView> build_pack_recommendations(AdvisorContext& context, const log::DraftLogEvent& event) {
  if (const auto* join = std::get_if<log::DraftLogEvent::Join>(&event.value)) {
    // Joining the same event again keeps the pool and the seen packs; only a different name clears
    // them.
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
    // An empty name keeps the event known so far; a different one replaces it but, unlike a join,
    // clears nothing.
    if (!pick->event_name.empty()) context.event_name = pick->event_name;
    context.pool.insert(context.pool.end(), pick->card_ids.begin(), pick->card_ids.end());
    // Answers with the view the context already holds, possibly none; a new pack's view leaves
    // only as the return value and is not stored here.
    return context.draft;
  }
  if (const auto* pack = std::get_if<log::DraftLogEvent::Pack>(&event.value)) {
    if (!pack->event_name.empty()) context.event_name = pack->event_name;
    context.draft_summary.reset();
    context.seen_packs.push_back({pack->card_ids, pack->pack_number, pack->pick_number});
    DraftView view;
    // The event's numbers count from zero: pack 0, pick 4 reads "Pack 1 Pick 5".
    view.pick_label = "Pack " + std::to_string(pack->pack_number + 1) + " Pick " + std::to_string(pack->pick_number + 1);
    for (uint32_t id : pack->card_ids) {
      PackCard card;
      card.arena_id = id;
      card.name = "#" + std::to_string(id);
      view.cards.push_back(std::move(card));
    }
    return view;
  }
  return std::nullopt;
}

}  // namespace quor::draft::advisor

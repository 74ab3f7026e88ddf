#include "draft/advisor/pack_recommendations.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cards/card_cache.h"
#include "cards/card_review_facts.h"
#include "draft/advisor/build_records.h"
#include "draft/advisor/build_support.h"
#include "draft/advisor/catalog_pinning.h"
#include "draft/advisor/lane_advice.h"
#include "draft/advisor/lci_notes.h"
#include "draft/advisor/pack_notes.h"
#include "draft/advisor/pack_ranking.h"
#include "draft/advisor/pick_verdict.h"
#include "draft/advisor/potential_builds.h"
#include "draft/power/power_ratings.h"
#include "draft/ratings/pinned_catalog.h"
#include "draft/ratings/rating_sources.h"
#include "cards/card_text.h"

namespace quor::draft::advisor {
namespace {

constexpr std::string_view kFirstPickLabel = "Pack 1 Pick 1";

std::string pick_label(uint32_t pack_number, uint32_t pick_number) {
  return "Pack " + std::to_string(static_cast<uint64_t>(pack_number) + 1) + " Pick " +
         std::to_string(static_cast<uint64_t>(pick_number) + 1);
}

std::string pick_note(uint64_t position, const std::string& recommended_name) {
  if (position == 0) return "Matched the top recommendation.";
  if (position <= 2) return "Close alternative; top recommendation was " + recommended_name + ".";
  return "Different choice; top recommendation was " + recommended_name + ".";
}

// Sets every card's fit delta from its score and sorts the cards best first (a NaN
// score after every number, equal scores keeping their order).
void refresh_order(std::vector<PackCard>& cards) {
  for (PackCard& card : cards) card.fit_delta = card.score - card.base_score;
  if (cards.size() >= 2) sort_pack_cards_by_score(cards);
}

// The card rows, Power priors and evidence kept for the draft go with it.
void forget_draft_cards(AdvisorContext& context) {
  if (context.cards.rows != nullptr) context.cards.rows->clear();
  if (context.priors != nullptr) context.priors->clear();
  if (context.unrated_evidence != nullptr) context.unrated_evidence->clear();
  if (context.power_catalogs != nullptr) context.power_catalogs->clear();
  if (context.rating_views != nullptr) context.rating_views->clear();
  if (context.deck_traits != nullptr) context.deck_traits->clear();
}

// The stored view, its summary and its pin belong to the draft just left.
void drop_draft_views(AdvisorContext& context) {
  forget_draft_cards(context);
  context.draft.reset();
  context.draft_summary.reset();
  context.catalogs.draft.reset();
  context.catalogs.draft_key.reset();
}

// Sets the live draft aside among the kept ones (the one left longest ago goes past the
// limit) and starts an empty one under `key`.
void leave_live_draft(AdvisorContext& context, std::string_view key) {
  DraftLedger& drafts = context.drafts;
  if (!drafts.key.empty() || !context.pool.empty()) {
    std::erase_if(drafts.kept, [&](const KeptDraft& kept) { return kept.key == drafts.key; });
    drafts.kept.push_back({.key = std::move(drafts.key),
                           .event_name = context.event_name,
                           .pool = std::move(context.pool),
                           .seen_packs = std::move(context.seen_packs),
                           .missing_picks = drafts.missing_picks});
    if (drafts.kept.size() > DraftLedger::kKeptDrafts) drafts.kept.erase(drafts.kept.begin());
  }
  drafts.key = std::string(key);
  drafts.missing_picks = 0;
  context.pool.clear();
  context.seen_packs.clear();
}

// A pack or pick names its draft (by its id, else its event): the live one goes on (also
// a line that names only the live draft's event); an unnamed live draft takes the name;
// another draft is taken up where it was left, or begins empty.
void follow_draft(AdvisorContext& context, std::string_view draft_id, std::string_view event_name) {
  DraftLedger& drafts = context.drafts;
  const std::string_view key = draft_id.empty() ? event_name : draft_id;
  if (key.empty() || key == drafts.key) return;
  if (draft_id.empty() && event_name == context.event_name) return;
  std::optional<KeptDraft> resumed;
  if (auto kept = std::find_if(drafts.kept.begin(), drafts.kept.end(), [&](const KeptDraft& d) { return d.key == key; });
      kept != drafts.kept.end()) {
    resumed = std::move(*kept);
    drafts.kept.erase(kept);
  }
  if (drafts.key.empty() && !resumed) {
    drafts.key = std::string(key);
    return;
  }
  leave_live_draft(context, key);
  drop_draft_views(context);
  if (!resumed) return;
  context.event_name = std::move(resumed->event_name);
  context.pool = std::move(resumed->pool);
  context.seen_packs = std::move(resumed->seen_packs);
  drafts.missing_picks = resumed->missing_picks;
}

// Joining another event sets the live draft aside; an event that is no draft also takes
// its pack off the screen.
void handle_join(AdvisorContext& context, const log::DraftLogEvent::Join& join) {
  if (join.event_name != context.event_name) {
    leave_live_draft(context, "");
    drop_draft_views(context);
  } else if (!join.draft) {
    context.draft.reset();
  }
  context.event_name = join.event_name;
}

// The picks the player made before `pack`, counted from its numbers: each pack holds as
// many cards as it has picks, one taken per pick. A draft that takes two cards a pick
// is counted low, never high.
uint64_t picks_before(const log::DraftLogEvent::Pack& pack) {
  const uint64_t per_pack = pack.card_ids.size() + pack.pick_number;
  // Numbers no draft comes near (a damaged line) give the most, not a wrapped count.
  if (pack.pack_number != 0 && per_pack > (UINT64_MAX - pack.pick_number) / pack.pack_number) return UINT64_MAX;
  return pack.pack_number * per_pack + pack.pick_number;
}

std::optional<DraftView> handle_pick(AdvisorContext& context, const log::DraftLogEvent::Pick& pick) {
  follow_draft(context, pick.draft_id, pick.event_name);
  if (!pick.event_name.empty()) context.event_name = pick.event_name;
  if (pick.card_ids.empty()) return std::nullopt;
  context.pool.insert(context.pool.end(), pick.card_ids.begin(), pick.card_ids.end());
  if (!context.draft) return std::nullopt;
  DraftView& view = *context.draft;
  if (pick_label(pick.pack_number, pick.pick_number) != view.pick_label) return std::nullopt;
  const uint32_t picked_id = pick.card_ids.front();
  auto picked = std::find_if(view.cards.begin(), view.cards.end(),
                             [&](const PackCard& card) { return card.arena_id == picked_id; });
  if (picked == view.cards.end()) return std::nullopt;
  const auto position = static_cast<uint64_t>(picked - view.cards.begin());
  PickComparison comparison{.picked_name = picked->name,
                            .rank = position + 1,
                            .recommended_name = view.cards.front().name,
                            .note = ""};
  comparison.note = pick_note(position, comparison.recommended_name);
  view.last_pick = std::move(comparison);
  view.pack_pending = true;
  return view;
}

// Renews the live draft's pin: the set's snapshot (or none), its card metadata written
// into the card cache, and a refresh asked for unless the log is being replayed.
void renew_pin(AdvisorContext& context, const std::string& set, const std::string& format) {
  context.catalogs.draft = catalog::catalog_entry_for(context.catalog, set, format);
  context.catalogs.draft_key = set;
  if (const std::optional<catalog::CatalogSnapshot>& snapshot = context.catalogs.draft) {
    const cards::CatalogMetadataInput metadata{.metadata_text = snapshot->metadata_text,
                                               .set_code = snapshot->entry.code,
                                               .ratings = snapshot->ratings,
                                               .attrs = snapshot->attrs};
    if (auto applied = cards::apply_catalog_metadata(context.cards.cards_db, metadata); !applied) {
      std::cerr << "[catalog] could not enrich local metadata: " << applied.error() << '\n';
    }
  }
  if (!context.replaying()) catalog::spawn_catalog_refresh(context.catalog, nullptr, false);
}

bool pin_holds(const AdvisorContext& context, const std::string& set, bool first_pack) {
  if (!context.catalogs.draft_key || *context.catalogs.draft_key != set) return false;
  if (!first_pack) return true;
  return context.draft && context.draft->pick_label == kFirstPickLabel && context.draft->set == set;
}

// The attributes of the pool's and the pack's cards (all the scorer looks up): the
// pinned snapshot's, else the built-in ones, else the cached mana value and creature type.
CardAttrsMap card_attributes(AdvisorContext& context, const std::vector<uint32_t>& pool,
                             const std::vector<uint32_t>& pack) {
  const CardAttrsMap& builtin = lci_card_attrs();
  const CardAttrsMap* pinned = context.catalogs.draft ? &context.catalogs.draft->attrs : nullptr;
  CardAttrsMap attrs;
  attrs.reserve(pool.size() + pack.size());
  auto add = [&](uint32_t id) {
    if (attrs.contains(id)) return;
    if (pinned != nullptr) {
      if (auto found = pinned->find(id); found != pinned->end()) {
        attrs.emplace(id, found->second);
        return;
      }
    }
    if (auto found = builtin.find(id); found != builtin.end()) {
      attrs.emplace(id, found->second);
      return;
    }
    const std::optional<cards::CachedCard> cached = cards::read_card_row(context.cards.cards_db, context.cards.rows, id);
    if (!cached) return;
    const cards::CachedCard& card = *cached;
    attrs.emplace(id, CardAttrs{.mana_value = cards::curve_mana_value(card.name, card.mana_cost, card.cmc),
                                .creature = cards::front_face_has_type(card.type_line, "Creature"),
                                .land = cards::front_face_has_type(card.type_line, "Land")});
  };
  for (uint32_t id : pool) add(id);
  for (uint32_t id : pack) add(id);
  return attrs;
}

// The card review facts of a pick, read after the names the file lacks for the pack's
// cards were asked for, so that every step of the pick reads the same facts, with a
// request worker or without one. With a worker the request is only queued (none is made
// while the Engine's lock is held) and the view is drawn again when the answer comes;
// without one the answer is in the file already. During the replay nothing is asked for.
cards::ReviewFactMap review_facts_after_backfill(AdvisorContext& context, std::span<const uint32_t> pack_ids,
                                                 const RatingMap& ratings) {
  if (!context.replaying()) {
    const cards::ReviewFactMap known = cards::load_card_review_facts(context.review_facts_file);
    cards::backfill_card_review_facts(context.cards, context.review_facts_file,
                                      cards::review_fact_names_to_fetch(pack_ids, ratings, known));
  }
  return cards::load_card_review_facts(context.review_facts_file);
}

// The start of every pack: the summary cleared, the event name taken, a new draft's pool
// and packs emptied, the pin renewed when due. Gives the draft's set and format.
EventInfo start_pack(AdvisorContext& context, const log::DraftLogEvent::Pack& pack) {
  follow_draft(context, pack.draft_id, pack.event_name);
  context.draft_summary.reset();
  if (!pack.event_name.empty()) context.event_name = pack.event_name;
  const bool first_pack = pack.pack_number == 0 && pack.pick_number == 0;
  if (first_pack) {
    forget_draft_cards(context);
    context.pool.clear();
    context.seen_packs.clear();
  }
  // Where the line lists the cards picked so far, they are the pool.
  if (pack.picked_cards) context.pool = *pack.picked_cards;
  const uint64_t picks_made = picks_before(pack);
  context.drafts.missing_picks = picks_made > context.pool.size()
                                     ? static_cast<uint32_t>(std::min<uint64_t>(picks_made - context.pool.size(), UINT32_MAX))
                                     : 0;
  EventInfo event = parse_event_format(context.event_name);
  if (!pin_holds(context, event.set_code, first_pack)) renew_pin(context, event.set_code, event.format);
  return event;
}

// The ratings and the power catalog of every card the draft has shown: the pool, the pack
// and the packs seen before.
struct DraftRatings {
  ratings::RatingSources sources;
  std::shared_ptr<const power::PowerCatalog> power_catalog;
};

// None when no power catalog can be had.
std::optional<DraftRatings> rate_draft_cards(AdvisorContext& context, const EventInfo& event,
                                             std::span<const uint32_t> pool, std::span<const uint32_t> pack) {
  const std::vector<uint32_t> request_ids = draft_card_ids_with_pack(pool, pack, context.seen_packs);
  ratings::RatingEngine rating_engine = rating_engine_of(context);
  ratings::RatingSources sources =
      ratings::resolve_rating_sources(rating_engine, event.set_code, event.format, request_ids);
  auto power_catalog = resolve_power_catalog(context, event.set_code, event.format, request_ids, sources.source_entries);
  if (!power_catalog) return std::nullopt;
  return DraftRatings{.sources = std::move(sources), .power_catalog = std::move(*power_catalog)};
}

// The pack joins the packs seen, once.
void record_seen_pack(AdvisorContext& context, const log::DraftLogEvent::Pack& pack) {
  const bool seen_before = std::any_of(context.seen_packs.begin(), context.seen_packs.end(), [&](const SeenPack& seen) {
    return seen.pack_number == pack.pack_number && seen.pick_number == pack.pick_number && seen.cards == pack.card_ids;
  });
  if (!seen_before) {
    context.seen_packs.push_back({.cards = pack.card_ids, .pack_number = pack.pack_number, .pick_number = pack.pick_number});
  }
}

void report_supplemental_ratings(const std::string& set, const ratings::RatingSources& sources) {
  if (!sources.supplemental.empty()) {
    std::cerr << "[composite] " << set << ": " << sources.supplemental.size() << " supplemental source entr(ies) loaded\n";
  }
}

// The pack's cards ranked for the pool, with their roles and synergy tiebreakers, best
// first; the catalog's ratings that ranked them; the synergy note.
struct RankedPack {
  std::vector<PackCard> cards;
  power::RatingSourceEntries catalog_ratings;
  std::string synergy_note;
};

RankedPack rank_pack(AdvisorContext& context, const std::string& set, const std::vector<uint32_t>& pack,
                     const std::vector<uint32_t>& pool, const DraftRatings& rated,
                     const cards::ReviewFactMap& pack_facts) {
  const RatingMap& ratings = rated.sources.ratings;
  RankContext rank_context{.power_ratings = ratings::catalog_rating_map(*rated.power_catalog),
                           .set_code = set,
                           .card_attrs = card_attributes(context, pool, pack),
                           .seen_colors = signal_seen_colors(context.seen_packs, ratings)};
  RankedPack ranked;
  ranked.cards = rank_pack_cards(pack, pool, ratings, rated.sources.supplemental, rank_context);
  annotate_card_roles(ranked.cards, pack_facts);
  ranked.synergy_note =
      apply_synergy_tiebreakers(context.cards.cards_db, ranked.cards, pool, ratings, pack_facts, context.cards.rows);
  refresh_order(ranked.cards);
  ranked.catalog_ratings = std::move(rank_context.power_ratings);
  return ranked;
}

// The pool's two best build lanes, best first (one when there is only one).
std::vector<PotentialBuild> pool_potential_builds(AdvisorContext& context, const std::vector<uint32_t>& pool,
                                                  const RatingMap& ratings, const cards::ReviewFactMap& facts,
                                                  const power::RatingSourceEntries& catalog_ratings) {
  const PoolCards pool_cards = build_pool_cards(pool, context.cards.cards_db, ratings, facts, catalog_ratings, context.cards.rows);
  DeckEvaluation evaluation = evaluate_deck_builds(pool_cards, facts, context.deck_traits);
  return potential_builds_from_options(evaluation.build_options, facts, pool_cards);
}

// Where the catalog came from, in the view's fields.
void set_catalog_status(DraftView& view, const power::PowerCatalog& power_catalog,
                        const std::optional<catalog::CatalogSnapshot>& pinned) {
  CatalogStatusFields status = catalog_status_fields(pinned);
  view.catalog_revision = power_catalog.catalog_revision;
  view.source_revision = std::move(status.source_revision);
  view.catalog_source = std::move(status.source);
  view.catalog_status = std::move(status.status);
  view.catalog_freshness = std::move(status.freshness);
  view.catalog_offline = status.offline;
}

std::optional<DraftView> handle_pack(AdvisorContext& context, const log::DraftLogEvent::Pack& pack) {
  const EventInfo event = start_pack(context, pack);
  const std::vector<uint32_t> pool = context.pool;
  std::optional<DraftRatings> rated = rate_draft_cards(context, event, pool, pack.card_ids);
  if (!rated) return std::nullopt;
  record_seen_pack(context, pack);
  report_supplemental_ratings(event.set_code, rated->sources);
  const RatingMap& ratings = rated->sources.ratings;

  // While the log is replayed the pack's cards get no facts (no card function notes and
  // no synergy tiebreakers); the pool's curve and builds read the file's all the same.
  const cards::ReviewFactMap facts = review_facts_after_backfill(context, pack.card_ids, ratings);
  const cards::ReviewFactMap no_facts;
  RankedPack ranked = rank_pack(context, event.set_code, pack.card_ids, pool, *rated, context.replaying() ? no_facts : facts);

  PoolCurve curve = pool_curve(pool, context.cards.cards_db, ratings, facts, context.cards.rows);
  LaneAdvice lane = lane_advice(pool, ratings);

  DraftView view;
  view.set = event.set_code;
  view.format = event.format;
  view.pick_label = pick_label(pack.pack_number, pack.pick_number);
  view.pool_size = pool.size();
  view.missing_picks = context.drafts.missing_picks;
  view.color_power = color_strengths(seen_card_ids(context.seen_packs), ratings, power::shown_powers(ranked.catalog_ratings));
  view.rating_sources = rating_source_list(pack.card_ids, ranked.catalog_ratings, rated->sources.source_entries, ranked.cards);
  view.potential_builds = pool_potential_builds(context, pool, ratings, facts, ranked.catalog_ratings);
  apply_lane_gap_fills(ranked.cards, view.potential_builds, facts);
  refresh_order(ranked.cards);

  PickVerdict verdict = pick_verdict_text(ranked.cards, lane.lane);
  view.pick_verdict = std::move(verdict.label);
  view.pick_comparison = std::move(verdict.explanation);
  view.pool_colors = std::move(lane.lane);
  view.pool_note = std::move(lane.advice);
  view.synergy_note = std::move(ranked.synergy_note);
  view.signals = pack_one_signals(context.seen_packs, ratings);
  view.curve.assign(curve.counts.begin(), curve.counts.end());
  view.curve_note = std::move(curve.note);
  if (context.draft) view.last_pick = context.draft->last_pick;
  view.pack_pending = false;
  view.cards = std::move(ranked.cards);
  set_catalog_status(view, *rated->power_catalog, context.catalogs.draft);
  return view;
}

}  // namespace

std::optional<DraftView> build_pack_recommendations(AdvisorContext& context, const log::DraftLogEvent& event) {
  if (const auto* join = std::get_if<log::DraftLogEvent::Join>(&event.value)) {
    handle_join(context, *join);
    return std::nullopt;
  }
  if (const auto* pick = std::get_if<log::DraftLogEvent::Pick>(&event.value)) return handle_pick(context, *pick);
  if (const auto* pack = std::get_if<log::DraftLogEvent::Pack>(&event.value)) return handle_pack(context, *pack);
  return std::nullopt;
}

}  // namespace quor::draft::advisor

#include "draft/advisor/practice_commands.h"

#include <algorithm>
#include <unordered_set>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "cards/card_cache.h"
#include "draft/advisor/catalog_pinning.h"
#include "draft/advisor/lane_advice.h"
#include "draft/advisor/pick_verdict.h"
#include "draft/power/power_ratings.h"
#include "draft/ratings/pinned_catalog.h"
#include "draft/ratings/supplemental_loading.h"
#include "records/activity_names.h"
#include "util/local_time.h"

namespace quor::draft::advisor {
namespace {

// A practice draft ranks with the live advisor's weights, all 1.0.
constexpr RankWeights kPracticeWeights = kDefaultRankWeights;

void emit(const PracticeServices& services, std::string_view event, const nlohmann::json& payload) {
  if (services.app) (void)services.app->emit(event, payload);  // a failure to emit is ignored
}

ratings::RatingLibrary rating_library_of(const PracticeServices& services) {
  return {.folder = services.rating_library, .evaluation_date = util::today_local_date(services.clock())};
}

template <class Map>
std::vector<uint32_t> ascending_ids(const Map& map) {
  std::vector<uint32_t> ids;
  ids.reserve(map.size());
  for (const auto& [id, value] : map) ids.push_back(id);
  std::ranges::sort(ids);
  return ids;
}

// The view's sources, each once: the 17Lands label, the catalog's evidence sources, the
// observations in its raw evidence, then the pack cards' consensus sources. The bare
// label goes when a source after it names the same service more closely ("17Lands HOB
// PremierDraft GIH win rate" after "17Lands"): the list would name it twice.
std::vector<std::string> practice_rating_sources(const SimDraftState& state, const power::PowerCatalog& catalog,
                                                 const std::vector<PackCard>& cards) {
  std::vector<std::string> sources;
  std::unordered_set<std::string> listed;
  auto add = [&](std::string text) {
    if (listed.insert(text).second) sources.push_back(std::move(text));
  };
  add(rating_source_label(state.set, state.format));
  for (uint32_t id : ascending_ids(catalog.evidence)) add(catalog.evidence.at(id).source);
  for (uint32_t id : ascending_ids(catalog.raw_evidence)) {
    const nlohmann::json& evidence = *catalog.raw_evidence.at(id);
    if (!evidence.is_object()) continue;
    auto observation = evidence.find("observation");
    if (observation == evidence.end() || !observation->is_object()) continue;
    auto source = observation->find("source");
    if (source == observation->end() || !source->is_string()) continue;
    auto proxy = observation->find("proxy");
    bool is_proxy = proxy != observation->end() && proxy->is_boolean() && proxy->get<bool>();
    add("Observation: " + source->get<std::string>() + (is_proxy ? " (proxy)" : ""));
  }
  for (const PackCard& card : cards) {
    for (const std::string& source : card.consensus_sources) add(source);
  }
  const std::string label = sources.front() + " ";
  if (std::any_of(sources.begin() + 1, sources.end(), [&](const std::string& text) { return text.starts_with(label); })) {
    sources.erase(sources.begin());
  }
  return sources;
}

SimCatalogInfo catalog_info(const catalog::CatalogSnapshot& snapshot) {
  std::string source(catalog::source_label(snapshot.source));
  return {.source = source,
          .source_revision = snapshot.entry.source_revision,
          .catalog_revision = snapshot.power.catalog_revision,
          .status = source == "remote" ? "online" : "offline/cache"};
}

// Whether the card cache already holds the card metadata of `set_code` whose digest is
// `digest`. The mark lives in the card cache itself, so that it goes with the cache.
bool holds_catalog_metadata(SQLite::Database& cards_db, const std::string& set_code, const std::string& digest) {
  cards_db.exec(
      "CREATE TABLE IF NOT EXISTS catalog_metadata_written (set_code TEXT PRIMARY KEY, metadata_sha256 TEXT NOT NULL)");
  SQLite::Statement query(cards_db, "SELECT 1 FROM catalog_metadata_written WHERE set_code = ? AND metadata_sha256 = ?");
  query.bind(1, set_code);
  query.bind(2, digest);
  return query.executeStep();
}

void mark_catalog_metadata(SQLite::Database& cards_db, const std::string& set_code, const std::string& digest) {
  SQLite::Statement insert(cards_db, "INSERT OR REPLACE INTO catalog_metadata_written VALUES (?, ?)");
  insert.bind(1, set_code);
  insert.bind(2, digest);
  insert.exec();
}

// Writes the snapshot's card metadata into the card cache once per catalog revision: every
// practice draft of a set starts from the same snapshot, and writing its metadata again
// costs a second or more on slow machines. A snapshot without a metadata digest is always
// written.
Status apply_catalog_metadata_once(SQLite::Database& cards_db, const catalog::CatalogSnapshot& snapshot) {
  const std::string& digest = snapshot.entry.native.metadata.sha256;
  try {
    if (!digest.empty() && holds_catalog_metadata(cards_db, snapshot.entry.code, digest)) return {};
  } catch (const SQLite::Exception&) {
    // The mark cannot be read: write the metadata as if it were absent.
  }
  Status applied = cards::apply_catalog_metadata(cards_db, cards::CatalogMetadataInput{
                                                               .metadata_text = snapshot.metadata_text,
                                                               .set_code = snapshot.entry.code,
                                                               .ratings = snapshot.ratings,
                                                               .attrs = snapshot.attrs});
  if (applied && !digest.empty()) {
    try {
      mark_catalog_metadata(cards_db, snapshot.entry.code, digest);
    } catch (const SQLite::Exception&) {
      // Unmarked, the metadata is only written again at the next start.
    }
  }
  return applied;
}

}  // namespace

nlohmann::json sim_start_reply_to_value(const SimStartReply& reply) {
  return {{"draft", reply.draft},
          {"suggestions", pack_cards_to_value(reply.suggestions)},
          {"catalog",
           {{"source", reply.catalog.source},
            {"source_revision", reply.catalog.source_revision},
            {"catalog_revision", reply.catalog.catalog_revision},
            {"status", reply.catalog.status},
            {"freshness", reply.catalog.freshness}}}};
}

nlohmann::json sim_pick_reply_to_value(const SimPickReply& reply) {
  return {{"draft", reply.draft},
          {"suggestions", pack_cards_to_value(reply.suggestions)},
          {"rank", reply.rank},
          {"recommended_name", reply.recommended_name}};
}

Result<PracticeDeal> deal_practice_draft(const PracticeServices& services, std::string_view set,
                                         std::string_view format, uint64_t seed) {
  catalog::spawn_catalog_refresh(services.catalog, services.app, false);
  std::optional<catalog::CatalogSnapshot> snapshot = catalog::catalog_entry_for(services.catalog, set, format);
  if (!snapshot) return fail("This set/format has no compatible cached catalog. Refresh data while online.");
  RatingMap ratings = sim_catalog_ratings(*snapshot);
  power::PowerCatalog catalog = catalog::clone_power_catalog(snapshot->power);
  std::optional<SimDraftState> state = sim_new_draft(set, format, seed, ratings, catalog);
  if (!state) return fail("Not enough rated cards for this set to deal a pack.");
  state->attrs = snapshot->attrs;
  return PracticeDeal{.state = std::move(*state),
                      .ratings = std::move(ratings),
                      .catalog = std::move(catalog),
                      .snapshot = std::move(*snapshot)};
}

Result<SimStartReply> sim_start(PracticeState& engine, const PracticeServices& services, PracticeDeal deal) {
  if (Status metadata = apply_catalog_metadata_once(engine.cards_db, deal.snapshot); !metadata) {
    return fail(metadata.error());
  }

  const SimDraftState& state = deal.state;
  engine.ratings_cache[ratings::ratings_cache_key(state.set, state.format)] =
      ratings::RatingsCacheEntry{.fetched_at = services.clock(),
                                 .ratings = deal.ratings,
                                 .requests = {},
                                 .origin = ratings::RatingsOrigin::practice_table};
  SimCatalogInfo info = catalog_info(deal.snapshot);
  engine.catalogs.sim = std::move(deal.snapshot);
  std::vector<PackCard> suggestions =
      sim_rank_current_pack(state, deal.ratings, {}, kPracticeWeights, &deal.catalog);
  engine.sim = state;

  Result<nlohmann::json> payload = build_sim_draft_view(state, deal.ratings, deal.catalog, std::nullopt,
                                                        engine.catalogs.sim, rating_library_of(services));
  if (!payload) return fail(payload.error());
  emit(services, kSimDraftEvent, *payload);
  emit(services, kActivityUpdateEvent, records::kActivityDraft);
  return SimStartReply{.draft = sim_state_to_value(state), .suggestions = std::move(suggestions), .catalog = info};
}

Result<SimPickReply> sim_pick(PracticeState& engine, const PracticeServices& services, uint32_t chosen_id) {
  if (!engine.sim) return fail("No draft in progress.");
  SimDraftState state = *engine.sim;
  auto table = engine.ratings_cache.find(ratings::ratings_cache_key(state.set, state.format));
  if (table == engine.ratings_cache.end()) return fail("Pinned simulator ratings are missing.");
  RatingMap ratings = table->second.ratings;

  Result<SimPowerCatalog> catalog = pinned_sim_power_catalog(engine.catalogs, state);
  if (!catalog) return fail(catalog.error());
  Result<SimPickOutcome> outcome =
      sim_make_pick(std::move(state), chosen_id, ratings, {}, kPracticeWeights, catalog->get());
  if (!outcome) return fail(outcome.error());
  engine.sim = outcome->state;
  const bool finished = outcome->state.done;

  PickComparison last_pick =
      practice_pick_comparison(outcome->ranked, chosen_id, outcome->rank, outcome->recommended_name);
  Result<nlohmann::json> payload = build_sim_draft_view(outcome->state, ratings, catalog->get(), last_pick,
                                                        engine.catalogs.sim, rating_library_of(services));
  if (!payload) return fail(payload.error());
  emit(services, kSimDraftEvent, *payload);
  // The last pick ends the practice: the overlay leaves it as it leaves an abandoned one,
  // and the companion keeps the pool drafted.
  emit(services, kActivityUpdateEvent, finished ? records::kActivityIdle : records::kActivityDraft);
  return SimPickReply{.draft = sim_state_to_value(outcome->state),
                      .suggestions = std::move(outcome->ranked),
                      .rank = outcome->rank,
                      .recommended_name = std::move(outcome->recommended_name)};
}

void sim_reset(PracticeState& engine, const PracticeServices& services) {
  engine.sim.reset();
  engine.catalogs.sim.reset();
  emit(services, kActivityUpdateEvent, records::kActivityIdle);
}

PickComparison practice_pick_comparison(const std::vector<PackCard>& suggestions, uint32_t chosen_id, uint32_t rank,
                                        const std::string& recommended_name) {
  auto picked = std::ranges::find(suggestions, chosen_id, &PackCard::arena_id);
  PickComparison comparison;
  comparison.picked_name = picked == suggestions.end() ? "#" + std::to_string(chosen_id) : picked->name;
  comparison.rank = rank;
  comparison.recommended_name = recommended_name;
  if (rank == 1) {
    comparison.note = "Matched the top recommendation.";
  } else if (rank >= 4) {
    comparison.note = "Different choice; top recommendation was " + recommended_name + ".";
  } else {
    comparison.note = "Close alternative; top recommendation was " + recommended_name + ".";
  }
  return comparison;
}

Result<nlohmann::json> build_sim_draft_view(const SimDraftState& state, const RatingMap& ratings,
                                            const power::PowerCatalog& catalog,
                                            const std::optional<PickComparison>& last_pick,
                                            const std::optional<catalog::CatalogSnapshot>& pinned,
                                            const ratings::RatingLibrary& library) {
  if (!ratings::covers_set_format(catalog, state.set, state.format) ||
      catalog.catalog_revision != state.catalog_revision) {
    return fail("simulator catalog identity mismatch");
  }
  const ratings::SupplementalRatings supplemental =
      ratings::load_supplemental_ratings(state.set, state.format, library.evaluation_date, library.folder);

  std::vector<PackCard> cards;
  for (PackCard& card : sim_rank_current_pack(state, ratings, supplemental, kPracticeWeights, &catalog)) {
    if (std::ranges::find(state.current_pack, card.arena_id) != state.current_pack.end()) {
      cards.push_back(std::move(card));
    }
  }
  LaneAdvice lane = lane_advice(state.pool, ratings);
  PickVerdict verdict = pick_verdict_text(cards, lane.lane);
  CatalogStatusFields status = catalog_status_fields(pinned);

  DraftView view;
  view.set = state.set;
  view.format = state.format;
  // A finished draft has no next pack to name: it says it is complete, with the recap of
  // its last pick.
  view.pick_label = state.done ? std::string(kPracticeCompleteLabel)
                               : "Pack " + std::to_string(state.pack_number + 1) + " Pick " +
                                     std::to_string(state.pick_number + 1) + " (practice)";
  view.pool_size = state.pool.size();
  view.pool_colors = lane.lane;
  view.pool_note = lane.advice;
  view.rating_sources = practice_rating_sources(state, catalog, cards);
  view.color_power = color_strengths(state.seen, ratings, power::shown_powers(ratings::catalog_rating_map(catalog)));
  view.pick_verdict = verdict.label;
  view.pick_comparison = state.done ? "The practice draft is complete: " + std::to_string(state.pool.size()) +
                                          " cards drafted."
                                    : verdict.explanation;
  view.last_pick = last_pick;
  view.pack_pending = false;
  view.cards = std::move(cards);
  view.catalog_revision = catalog.catalog_revision;
  view.source_revision = status.source_revision;
  view.catalog_source = status.source;
  view.catalog_status = status.status;
  view.catalog_freshness = status.freshness;
  view.catalog_offline = status.offline;

  return nlohmann::json{{"draft", sim_state_to_value(state)}, {"view", serialize_draft_view(view)}, {"practice", true}};
}

}  // namespace quor::draft::advisor

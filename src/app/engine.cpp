#include "app/engine.h"

#include <system_error>

#include "cards/card_cache.h"
#include "cards/card_review_facts.h"
#include "cards/card_seed.h"
#include "draft/ratings/deck_ratings.h"

namespace quor::app {

namespace fs = std::filesystem;

std::chrono::system_clock::time_point EngineServices::current_time() const {
  return now ? now() : std::chrono::system_clock::now();
}

const util::TimeZone& EngineServices::zone() const { return time_zone ? *time_zone : util::system_time_zone(); }

draft::catalog::CatalogService& EngineServices::catalog_service() const {
  return catalog ? *catalog : draft::catalog::catalog_service();
}

Engine::Engine(EngineServices services_in, SQLite::Database db)
    : services(std::move(services_in)), cards_db(std::move(db)) {
  request_worker = std::make_unique<util::RequestWorker>(
      [this](const std::function<void()>& use) {
        std::lock_guard lock(mutex);
        use();
      },
      [this] {
        answers_arrived = true;
        if (wake_log_watcher) wake_log_watcher();
      });
}

cards::CardBackfillContext Engine::card_backfill() {
  return {cards_db, identity_backfill_tried, image_backfill_tried, replaying, services.scryfall,
          services.locate_game_database, &card_rows, request_worker.get()};
}

draft::ratings::RatingEngine Engine::rating_engine(cards::CardBackfillContext& backfill) {
  return {ratings_cache, backfill, services.seventeen_lands, std::nullopt, &provisional_priors};
}

draft::advisor::AdvisorContext Engine::advisor(cards::CardBackfillContext& backfill) {
  draft::advisor::AdvisorContext context{pool,
                                         seen_packs,
                                         event_name,
                                         draft,
                                         draft_summary,
                                         catalogs,
                                         drafts,
                                         ratings_cache,
                                         services.seventeen_lands,
                                         backfill,
                                         services.catalog_service()};
  context.review_facts_file = review_facts_file();
  context.priors = &provisional_priors;
  context.unrated_evidence = &unrated_evidence;
  context.power_catalogs = &power_catalogs;
  context.rating_views = &rating_views;
  context.deck_traits = &deck_traits;
  return context;
}

draft::advisor::PracticeState Engine::practice() { return {cards_db, ratings_cache, sim, catalogs}; }

void Engine::finish_writes() {
  if (matches.writer) matches.writer->flush();
  if (ranks.writer) ranks.writer->flush();
}

fs::path Engine::review_facts_file() const { return services.data_dir / cards::kReviewFactsFileName; }

std::optional<log::DeckView> Engine::build_deck_view() {
  cards::CardBackfillContext backfill = card_backfill();
  log::DeckViewCards lookups = log::deck_view_cards(backfill);
  log::DeckViewContext context{tracker, draft::ratings::ratings_for_deck(ratings_cache, tracker.deck_counts), lookups, activity, user_hidden, deck};
  return log::build_live_deck_view(context);
}

std::pair<bool, std::optional<log::DeckView>> Engine::refresh_deck_view() {
  cards::CardBackfillContext backfill = card_backfill();
  log::DeckViewCards lookups = log::deck_view_cards(backfill);
  log::DeckViewContext context{tracker, draft::ratings::ratings_for_deck(ratings_cache, tracker.deck_counts), lookups, activity, user_hidden, deck};
  return log::refresh_live_deck_view(context);
}

Result<std::unique_ptr<Engine>> load_engine_state(EngineServices services) {
  const fs::path folder = services.data_dir;
  std::error_code ignored;
  fs::create_directories(folder, ignored);

  auto db = cards::open_card_cache_file(folder / "cards.sqlite");
  if (!db) return fail(db.error());

  // Only an empty cache (or one that cannot be counted) is seeded.
  auto count = cards::count_cached_cards(*db);
  if (!count || *count == 0) {
    const fs::path seed = folder / cards::kCardSeedFileName;
    if (fs::is_regular_file(seed, ignored)) (void)cards::import_card_seed(*db, seed);
  }

  auto engine = std::make_unique<Engine>(std::move(services), std::move(*db));
  engine->matches = log::load_match_history(folder);
  engine->matches.writer = std::make_unique<log::HistoryWriter>();
  engine->ranks = log::load_rank_history(folder);
  engine->ranks.writer = std::make_unique<log::HistoryWriter>();
  return engine;
}

}  // namespace quor::app

#pragma once
// The application state: one Engine behind one lock, shared by the main thread (the
// commands, window events and tray), the log watcher and the visibility loop. The
// Engine owns what the card-data, history, rating and advisor code take as context
// records, and lends them for one call while its lock is held; it copies none of
// their logic.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "app/advisor_api.h"
#include "app/snapshot_revision.h"
#include "cards/card_identity_backfill.h"
#include "cards/card_row_memo.h"
#include "cards/scryfall_requests.h"
#include "draft/advisor/build_records.h"
#include "draft/catalog/catalog_service.h"
#include "draft/power/power_ratings.h"
#include "draft/power/provisional_prior.h"
#include "draft/ratings/rating_engine.h"
#include "draft/ratings/rating_sources.h"
#include "draft/ratings/seventeenlands_client.h"
#include "log/game_state.h"
#include "log/live_deck_view.h"
#include "log/match_history.h"
#include "log/match_history_reply.h"
#include "log/rank_history.h"
#include "records/activity_names.h"
#include "util/local_time.h"
#include "util/request_worker.h"
#include "util/result.h"

namespace quor::app {

// What the Engine reaches outside the process, and its sense of time. The program
// uses the defaults; tests give a temporary data folder, loopback servers, their own
// catalog service and clock.
struct EngineServices {
  std::filesystem::path data_dir;  // the application data folder
  cards::ScryfallEndpoint scryfall;
  draft::ratings::SeventeenLandsEndpoint seventeen_lands;
  // The catalog service; none: the process-wide one.
  draft::catalog::CatalogService* catalog = nullptr;
  cards::GameDatabaseLocator locate_game_database;  // none: the usual search
  std::function<std::chrono::system_clock::time_point()> now;  // none: the system clock
  const util::TimeZone* time_zone = nullptr;                    // none: the system's zone

  std::chrono::system_clock::time_point current_time() const;
  const util::TimeZone& zone() const;
  draft::catalog::CatalogService& catalog_service() const;
};

// The activity texts the overlay shows.
using records::kActivityDeck;
using records::kActivityDraft;
using records::kActivityDraftSummary;
using records::kActivityIdle;

// Where the log watcher stands with the game's log, for the pages' status lines.
struct LogStatus {
  std::filesystem::path path;  // empty until the watcher has looked
  // "open": being read; "waiting": no file at the path yet; "unreadable": something
  // is there that cannot be read as the log (no access, a folder, a pipe); empty
  // until the watcher has looked.
  std::string state;
};

class Engine {
 public:
  // The one lock; whoever holds it may use every field and lend the contexts below.
  std::mutex mutex;

  EngineServices services;
  SQLite::Database cards_db;
  // The card rows read so far, kept until they change (the advisor clears it for each
  // new draft); every card backfill loan reads through it.
  cards::CardRowMemo card_rows{cards_db};
  draft::ratings::RatingsCache ratings_cache;
  // The Power priors of the live draft's cards, kept while the draft lasts (the advisor
  // clears it for each new draft).
  draft::power::ProvisionalPriorMemo provisional_priors;
  draft::power::UnratedEvidenceMemo unrated_evidence;
  draft::power::PowerCatalogMemo power_catalogs;
  draft::ratings::RatingViewMemo rating_views;
  draft::advisor::DeckTraitsMemo deck_traits;
  log::GameStateTracker tracker = log::new_game_state_tracker();
  // The live draft, kept by the advisor.
  std::vector<uint32_t> pool;
  std::vector<draft::advisor::SeenPack> seen_packs;
  std::string event_name;
  std::optional<draft::advisor::DraftView> draft;
  std::optional<draft::advisor::DraftSummary> draft_summary;
  draft::advisor::DraftLedger drafts;  // which draft is live, and the last few others
  std::optional<log::DeckView> deck;
  std::string activity;  // empty (idle), "draft", "draft-summary" or "deck"
  log::MatchHistory matches;
  log::RankHistory ranks;
  // The dashboard's last history reply. It has a lock of its own: the reply is built from
  // copies taken under the Engine lock, and kept, outside it.
  log::HistoryReplyMemo history_reply;
  // The revision of the last snapshot text read; it too has a lock of its own, taken
  // after the snapshot is built and the Engine's lock released.
  SnapshotRevision snapshot_revision;
  std::optional<draft::advisor::SimDraftState> sim;
  // How the practice draft's last pick compared with the recommendation; none before one.
  // The snapshot's practice view carries it too, so a page opened or reloaded during a
  // practice draft shows the same view, pick feedback included, as the last reply did.
  std::optional<draft::advisor::PickComparison> sim_last_pick;
  draft::advisor::PinnedCatalogs catalogs;
  std::unordered_set<uint32_t> identity_backfill_tried;
  std::unordered_set<uint32_t> image_backfill_tried;
  bool user_hidden = false;
  bool force_visible = false;
  bool replaying = true;  // until the log watcher's first pass is done
  bool dashboard_requested = false;
  LogStatus log_status;  // kept by the log watcher
  // Set under the lock when the request worker delivered an answer; the log watcher
  // draws the views on screen again and clears it.
  bool answers_arrived = false;
  // Called under the lock with it: the running log watcher's wake-up (none: nothing).
  std::function<void()> wake_log_watcher;
  // Makes every network request the views need (ratings, card lookups, metadata, images,
  // review facts) away from the lock and writes the answers under it. Last, so it goes
  // first: the Engine's end never waits for the network.
  std::unique_ptr<util::RequestWorker> request_worker;

  Engine(EngineServices services, SQLite::Database cards_db);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The loans, for one call under the lock. Each record refers to the Engine's
  // fields, and to the backfill context for those that name one, so it must not
  // outlive the call (nor the backfill record it was made from).
  cards::CardBackfillContext card_backfill();
  draft::ratings::RatingEngine rating_engine(cards::CardBackfillContext& backfill);
  draft::advisor::AdvisorContext advisor(cards::CardBackfillContext& backfill);
  draft::advisor::PracticeState practice();

  // The live deck view over the card data: built, or rebuilt and stored (which also
  // sets the activity to "deck" and clears `user_hidden`).
  std::optional<log::DeckView> build_deck_view();
  std::pair<bool, std::optional<log::DeckView>> refresh_deck_view();

  // Waits until the history files saved in the background are written (before the
  // process ends without destructors).
  void finish_writes();

  // The card review facts file.
  std::filesystem::path review_facts_file() const;
};

// Builds a fresh Engine: creates the data folder, opens the card cache (its failure
// is the only error), seeds an empty cache from the seed file when there is one,
// and loads the match and rank history (a missing or damaged file starts empty).
Result<std::unique_ptr<Engine>> load_engine_state(EngineServices services);

}  // namespace quor::app

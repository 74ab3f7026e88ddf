#pragma once

// Completing cached cards on demand, for the ids a caller is about to show: identity
// (name, type line, set) from the game's own card database and then the card service's
// lookup by Arena id, and mana cost and images from the card service's collection
// request. Each id goes through the identity steps and the image steps at most once per
// run; two sets remember which ids were tried.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "cards/card_row_memo.h"
#include "cards/scryfall_requests.h"
#include "records/rating.h"

namespace quor::cards {

// Finds the game's card database file; none when there is none.
using GameDatabaseLocator = std::function<std::optional<std::filesystem::path>()>;

class CardBackfillWorker;

// The application state the backfill reads and changes, lent by the caller for one call
// while it holds the lock that guards that state.
struct CardBackfillContext {
  SQLite::Database& cards_db;
  std::unordered_set<uint32_t>& identity_backfill_tried;  // only grows
  std::unordered_set<uint32_t>& image_backfill_tried;     // only grows
  // True while the existing log is replayed at start-up: then only the game database
  // is read, nothing is marked and no request is made.
  bool replaying = false;
  const ScryfallEndpoint& scryfall;
  GameDatabaseLocator locate_game_database;  // none: find_card_database()
  // The owner's memo of card rows, read through in place of the cache; none: every
  // read queries the cache.
  CardRowMemo* rows = nullptr;
  // When given, the card service's requests are handed to this worker instead of being
  // made during the call: the caller's lock is never held across the network.
  CardBackfillWorker* worker = nullptr;
};

// Lends the card cache (and its memo, possibly none) to `use` while holding the lock
// that guards them.
using CardCacheAccess =
    std::function<void(const std::function<void(SQLite::Database& cards_db, CardRowMemo* rows)>& use)>;

// Makes the card service's requests of the backfill (and those for card review facts) on a thread of its own, one batch
// per call that needed any, writing what comes back through `access` (so under the
// owner's lock, but never holding it across a request). A batch makes at most
// kMaxLookupsPerBatch lookups and ends within kBatchTimeBudget; at most
// kMaxQueuedBatches wait, later ones are dropped (their ids stay tried). A page shows
// what is known and the next view shows the rest.
class CardBackfillWorker {
 public:
  static constexpr std::size_t kMaxLookupsPerBatch = 40;
  static constexpr std::chrono::seconds kBatchTimeBudget{30};
  static constexpr std::size_t kMaxQueuedBatches = 8;

  // `endpoint` is copied; its transport must outlive the process's use of it.
  CardBackfillWorker(ScryfallEndpoint endpoint, CardCacheAccess access);
  // Never waits for a request under way: the thread is let go and, once its request
  // ends, drops the answer and stops without touching the owner.
  ~CardBackfillWorker();
  CardBackfillWorker(const CardBackfillWorker&) = delete;
  CardBackfillWorker& operator=(const CardBackfillWorker&) = delete;

  // Lookups by Arena id for `missing` (ascending, distinct), then the metadata and image
  // requests for `image_candidates`.
  void queue(std::vector<uint32_t> missing, std::vector<uint32_t> image_candidates);

  // One collection request for the card review facts of `names` (at most one request's
  // worth), added to `facts_file` when it answers. The advisor goes on with the facts
  // the file holds; the next pack reads the answer. Counts as a batch.
  void queue_review_facts(std::filesystem::path facts_file, std::vector<std::string> names);

  // Waits until no batch waits or runs (for tests and orderly checks).
  void wait_until_idle();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Fills what it can for the given ids (in the caller's order, repeats allowed). Never
// fails and reports nothing itself; every failed step is dropped and the work goes on.
// The metadata request writes its own diagnostics.
void backfill_card_identity(CardBackfillContext& context, std::span<const uint32_t> ids);

// What to show for one card right now.
struct CardDisplay {
  std::string name;
  std::string colors;  // colour letters, possibly empty
  std::optional<std::string> image;

  bool operator==(const CardDisplay&) const = default;
};

// The cached card's name, colours (or those of the basic land types it names) and
// image, with gaps filled from its rating; a card known nowhere is "#<id>" without
// colours or image. A rating's image address is used only when it is on the card-image
// host, as for every stored image.
// `rows`, when given, is the memo of the same card cache to read through.
CardDisplay card_display_info(SQLite::Database& cards_db, uint32_t arena_id, const RatingMap& ratings,
                              CardRowMemo* rows = nullptr);

}  // namespace quor::cards

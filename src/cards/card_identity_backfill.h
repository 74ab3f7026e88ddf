#pragma once

// Completing cached cards on demand, for the ids a caller is about to show: identity
// (name, type line, set) from the game's own card database and then the card service's
// lookup by Arena id, and mana cost and images from the card service's collection
// request. Each id is handed to the identity steps and to the image steps at most once
// per run (two sets remember which ids were); a request of the card service that fails
// is asked again by the request worker after a growing wait.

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
#include "util/request_worker.h"

namespace quor::cards {

// Finds the game's card database file; none when there is none.
using GameDatabaseLocator = std::function<std::optional<std::filesystem::path>()>;

// The application state the backfill reads and changes, lent by the caller for one call
// while it holds the lock that guards that state.
struct CardBackfillContext {
  SQLite::Database& cards_db;
  // Handed to the identity steps, and to the image steps; both only grow.
  std::unordered_set<uint32_t>& identity_backfill_tried;
  std::unordered_set<uint32_t>& image_backfill_tried;
  // True while the existing log is replayed at start-up: then only the game database
  // is read, nothing is marked and no request is made.
  bool replaying = false;
  const ScryfallEndpoint& scryfall;
  GameDatabaseLocator locate_game_database;  // none: find_card_database()
  // The owner's memo of card rows, read through in place of the cache; none: every
  // read queries the cache.
  CardRowMemo* rows = nullptr;
  // Makes the card service's requests away from the caller's lock and writes their
  // answers under it. None (tools, benchmarks, single-threaded tests): the same requests
  // are made during the call.
  util::RequestWorker* request_worker = nullptr;
};

// The card service's requests of one job of the request worker: at most this many
// lookups by Arena id, and all of them ended within this time.
inline constexpr std::size_t kMaxLookupsPerJob = 40;
inline constexpr std::chrono::seconds kCardRequestTimeBudget{30};

// Asks the card service for the card review facts of `names` (at most one request's
// worth) through the context's request worker, adding the answer to `facts_file`. The
// caller goes on with the facts the file holds; a later view reads the answer.
void backfill_card_review_facts(CardBackfillContext& context, std::filesystem::path facts_file,
                                std::vector<std::string> names);

// As a step of a request worker's job: asks the card service for the metadata of up to
// `max_names` cached cards without a mana cost (names read when the request is made,
// within the card service's time budget) and writes what it answers. An error when the
// request failed; none asked for is no error.
Status fill_missing_mana_costs(util::RequestWorker::Job& job, const ScryfallEndpoint& endpoint,
                               SQLite::Database& cards_db, std::size_t max_names);

// Fills what it can for the given ids (in the caller's order, repeats allowed): the game
// database at once, then through the request worker the card service's lookups (ids of
// the kind "card lookups", at most 40 a job) and the metadata and image requests of the
// image candidates ("card images", at most 75 a job). Each answer is written as it
// comes (each lookup, each collection reply), and the owner told, so the views show it
// at once. The asks of a kind merge into its waiting job and are never refused; a
// lookup that the job's time leaves out goes to the next job; a failed request (no
// answer in time, no connection, the status 408, 429 or 5xx; for the collection
// requests any error or an unreadable reply) is asked again by a later call once the
// kind's retry wait has passed (30 s, 2 min, 10 min, then 6 hours), every call checking.
// Without a worker the requests are made during the call and a failure is dropped. Never
// fails and reports nothing itself; the metadata request writes its own diagnostics.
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

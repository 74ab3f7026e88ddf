#include "cards/card_identity_backfill.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "cards/arena_card_db.h"
#include "cards/arena_card_db_search.h"
#include "cards/card_cache.h"
#include "cards/card_metadata_backfill.h"
#include "cards/card_review_facts.h"
#include "cards/card_text.h"
#include "util/unicode.h"

namespace quor::cards {
namespace {

// The image steps handle at most this many ids per call (one collection request).
constexpr size_t kMaxImageCandidates = kMaxCollectionIdentifiers;

constexpr ScryfallClientHeaders kLookupHeaders{
    .user_agent = "quor/0.1 (live deck card identity backfill)",
    .accept = kAcceptJsonPreferred,
};

constexpr ScryfallClientHeaders kImageHeaders{
    .user_agent = "quor (optional card image enrichment)",
    .accept = kAcceptJson,
};

std::optional<std::filesystem::path> locate_game_database(const CardBackfillContext& context) {
  return context.locate_game_database ? context.locate_game_database() : find_card_database();
}

void import_from_game_database(const CardBackfillContext& context, const std::optional<std::filesystem::path>& game_db,
                               std::span<const uint32_t> ids) {
  if (game_db) (void)import_arena_cards(context.cards_db, *game_db, ids);
}

// The ids that have no row at all; an id whose test fails counts as present.
std::vector<uint32_t> ids_without_row(SQLite::Database& cards_db, std::span<const uint32_t> ids) {
  std::vector<uint32_t> missing;
  for (uint32_t id : ids) {
    Result<bool> exists = cached_card_exists(cards_db, id);
    if (exists && !*exists) missing.push_back(id);
  }
  return missing;
}

std::optional<PlaceholderCard> look_up_by_arena_id(const ScryfallEndpoint& endpoint, uint32_t arena_id) {
  Result<std::string> body = get_card_by_arena_id(endpoint, arena_id, kLookupHeaders);
  if (!body || !util::is_valid_utf8(*body)) return std::nullopt;
  Result<ScryfallCard> card = parse_scryfall_card(*body);
  if (!card) return std::nullopt;
  return PlaceholderCard{
      .arena_id = arena_id,
      .name = card->name,
      .colors = scryfall_color_text(*card),
      .type_line = card->type_line,
      .rarity = card->rarity,
      .image = scryfall_normal_image(*card),
  };
}

std::vector<PlaceholderCard> look_up_cards(const ScryfallEndpoint& endpoint, std::span<const uint32_t> ids,
                                           const std::function<bool()>& stopped = {}) {
  std::vector<PlaceholderCard> found;
  for (uint32_t id : ids) {
    if (stopped && stopped()) break;
    if (auto placeholder = look_up_by_arena_id(endpoint, id)) found.push_back(std::move(*placeholder));
  }
  return found;
}

// The card service's work a call found, for the worker when there is one.
struct ServiceWork {
  std::vector<uint32_t> missing;
  std::vector<uint32_t> image_candidates;
};

void run_identity_steps(CardBackfillContext& context, std::span<const uint32_t> candidates, ServiceWork& work) {
  import_from_game_database(context, locate_game_database(context), candidates);
  // During the replay the same ids come back later and then get the full treatment.
  if (context.replaying) return;

  const std::optional<std::filesystem::path> game_db = locate_game_database(context);
  std::vector<uint32_t> missing = ids_without_row(context.cards_db, candidates);
  std::ranges::sort(missing);
  missing.erase(std::ranges::unique(missing).begin(), missing.end());
  if (!missing.empty()) {
    // Covers only ids without any row, so one already-cached card that the first pass
    // could not convert no longer blocks the others.
    import_from_game_database(context, game_db, missing);
    missing = ids_without_row(context.cards_db, missing);
  }
  if (!missing.empty() && context.worker != nullptr) {
    work.missing = std::move(missing);
  } else if (!missing.empty()) {
    const std::vector<PlaceholderCard> found = look_up_cards(context.scryfall, missing);
    if (!found.empty()) (void)insert_placeholder_cards(context.cards_db, found);
  }
  context.identity_backfill_tried.insert(candidates.begin(), candidates.end());
}

Result<std::optional<CachedCard>> look_up_row(const CardBackfillContext& context, uint32_t arena_id) {
  return context.rows != nullptr ? context.rows->row(arena_id) : get_cached_card(context.cards_db, arena_id);
}

// As lacks_card_identity, reading through the context's memo.
bool lacks_identity(const CardBackfillContext& context, uint32_t arena_id) {
  if (context.identity_backfill_tried.contains(arena_id)) return false;
  Result<std::optional<CachedCard>> card = look_up_row(context, arena_id);
  if (!card || !*card) return true;
  return (*card)->set_code.empty() || (*card)->type_line.empty();
}

std::vector<uint32_t> image_candidates(const CardBackfillContext& context, std::span<const uint32_t> ids) {
  std::vector<uint32_t> candidates;
  for (uint32_t id : ids) {
    if (candidates.size() == kMaxImageCandidates) break;
    if (context.image_backfill_tried.contains(id) || std::ranges::find(candidates, id) != candidates.end()) continue;
    if (needs_image_enrichment(look_up_row(context, id))) candidates.push_back(id);
  }
  return candidates;
}

// The names the metadata request asks for: the candidates without a mana cost.
std::vector<std::string> metadata_names(SQLite::Database& cards_db, CardRowMemo* rows,
                                        std::span<const uint32_t> candidates) {
  std::vector<std::string> names;
  for (uint32_t id : candidates) {
    std::optional<CachedCard> card = read_card_row(cards_db, rows, id);
    if (!card || !util::is_blank(card->mana_cost)) continue;
    if (std::ranges::find(names, card->name) == names.end()) names.push_back(card->name);
  }
  return names;
}

void write_metadata(SQLite::Database& cards_db, std::span<const ScryfallMetadata> metadata) {
  if (!metadata.empty()) (void)fill_missing_card_metadata(cards_db, card_metadata_records(metadata));
}

void backfill_metadata(const CardBackfillContext& context, std::span<const uint32_t> candidates) {
  const std::vector<std::string> names = metadata_names(context.cards_db, context.rows, candidates);
  if (names.empty()) return;
  write_metadata(context.cards_db, backfill_card_metadata(context.scryfall, names));
}

std::vector<ImageRequest> image_requests(SQLite::Database& cards_db, CardRowMemo* rows,
                                         std::span<const uint32_t> candidates) {
  std::vector<ImageRequest> requests;
  for (uint32_t id : candidates) {
    std::optional<CachedCard> card = read_card_row(cards_db, rows, id);
    if (!card || util::is_blank(card->set_code) || (card->image && card->art_crop)) continue;
    ImageRequest request{.name = card->name, .set = card->set_code};
    if (std::ranges::find(requests, request) == requests.end()) requests.push_back(std::move(request));
  }
  return requests;
}

std::vector<CardImageRecord> fetch_image_records(const ScryfallEndpoint& endpoint,
                                                 std::span<const ImageRequest> requests) {
  std::vector<CollectionIdentifier> identifiers;
  identifiers.reserve(requests.size());
  for (const ImageRequest& request : requests) identifiers.push_back({.name = request.name, .set = request.set});

  Result<std::string> body = post_card_collection(endpoint, identifiers, kImageHeaders);
  if (!body) return {};
  Result<ScryfallCollectionResponse> reply = read_collection_reply(*body);
  if (!reply) return {};

  std::vector<CardImageRecord> records;
  for (const ScryfallCard& card : reply->data) {
    if (auto images = images_from_scryfall_card(card, requests)) {
      records.push_back(CardImageRecord{
          .name = std::move(images->name),
          .set = std::move(images->set),
          .image = std::move(images->image),
          .art_crop = std::move(images->art_crop),
      });
    }
  }
  return records;
}

void write_images(SQLite::Database& cards_db, std::span<const CardImageRecord> records) {
  if (!records.empty()) (void)fill_card_images(cards_db, records);
}

void run_image_steps(CardBackfillContext& context, std::span<const uint32_t> ids, ServiceWork& work) {
  std::vector<uint32_t> candidates = image_candidates(context, ids);
  if (candidates.empty()) return;
  // Marked before any request: a card that no request completes waits for the next run.
  context.image_backfill_tried.insert(candidates.begin(), candidates.end());

  if (context.worker != nullptr) {
    work.image_candidates = std::move(candidates);
    return;
  }
  backfill_metadata(context, candidates);
  const std::vector<ImageRequest> requests = image_requests(context.cards_db, context.rows, candidates);
  if (!requests.empty()) write_images(context.cards_db, fetch_image_records(context.scryfall, requests));
}

}  // namespace

void backfill_card_identity(CardBackfillContext& context, std::span<const uint32_t> ids) {
  std::vector<uint32_t> candidates;
  for (uint32_t id : ids) {
    if (lacks_identity(context, id)) candidates.push_back(id);
  }
  ServiceWork work;
  if (!candidates.empty()) run_identity_steps(context, candidates, work);
  if (context.replaying) return;
  run_image_steps(context, ids, work);
  if (context.worker != nullptr && (!work.missing.empty() || !work.image_candidates.empty())) {
    context.worker->queue(std::move(work.missing), std::move(work.image_candidates));
  }
}

// The worker's state, shared with its thread so that the thread can outlive the worker.
struct CardBackfillWorker::State {
  struct Batch {
    std::vector<uint32_t> missing{};
    std::vector<uint32_t> image_candidates{};
    std::filesystem::path review_facts_file{};
    std::vector<std::string> review_names{};
  };

  ScryfallEndpoint endpoint;
  CardCacheAccess access;

  std::mutex mutex;  // guards the fields below; never held while `access` runs
  std::condition_variable changed;
  std::deque<Batch> batches;
  bool running = false;
  bool stopped = false;

  // Held while `access` runs, so the worker's end waits for a write under way and none
  // starts after it.
  std::mutex delivery;
  bool delivery_stopped = false;

  bool is_stopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }

  // Runs `use` on the cache under the owner's lock; false once the worker has ended.
  bool with_cache(const std::function<void(SQLite::Database&, CardRowMemo*)>& use) {
    std::lock_guard lock(delivery);
    if (delivery_stopped) return false;
    access(use);
    return true;
  }

  void run_batch(Batch batch) {
    ScryfallEndpoint bounded = endpoint;
    const auto now = bounded.steady_clock ? bounded.steady_clock() : std::chrono::steady_clock::now();
    bounded.deadline = now + kBatchTimeBudget;

    if (!batch.review_names.empty()) {
      if (batch.review_names.size() > kMaxCollectionIdentifiers) batch.review_names.resize(kMaxCollectionIdentifiers);
      const std::optional<ReviewFactMap> learned = request_card_review_facts(bounded, batch.review_names);
      // The file is the worker's alone to write; once the worker has ended it is left alone.
      std::lock_guard lock(delivery);
      if (learned && !delivery_stopped) (void)save_card_review_facts(batch.review_facts_file, *learned);
      return;
    }

    if (batch.missing.size() > kMaxLookupsPerBatch) batch.missing.resize(kMaxLookupsPerBatch);
    const std::vector<PlaceholderCard> found = look_up_cards(bounded, batch.missing, [this] { return is_stopped(); });
    if (!found.empty()) {
      if (!with_cache([&](SQLite::Database& db, CardRowMemo*) { (void)insert_placeholder_cards(db, found); })) return;
      // A card the lookup added lacks its cost and art crop: it goes on to the image steps.
      for (const PlaceholderCard& card : found) {
        if (batch.image_candidates.size() == kMaxImageCandidates) break;
        if (std::ranges::find(batch.image_candidates, card.arena_id) == batch.image_candidates.end()) {
          batch.image_candidates.push_back(card.arena_id);
        }
      }
    }
    const std::vector<uint32_t>& candidates = batch.image_candidates;
    if (candidates.empty() || is_stopped()) return;

    std::vector<std::string> names;
    if (!with_cache([&](SQLite::Database& db, CardRowMemo* rows) { names = metadata_names(db, rows, candidates); })) {
      return;
    }
    if (!names.empty()) {
      const std::vector<ScryfallMetadata> metadata = backfill_card_metadata(bounded, names);
      if (!with_cache([&](SQLite::Database& db, CardRowMemo*) { write_metadata(db, metadata); })) return;
    }
    std::vector<ImageRequest> requests;
    if (!with_cache([&](SQLite::Database& db, CardRowMemo* rows) { requests = image_requests(db, rows, candidates); })) {
      return;
    }
    if (requests.empty() || is_stopped()) return;
    const std::vector<CardImageRecord> records = fetch_image_records(bounded, requests);
    (void)with_cache([&](SQLite::Database& db, CardRowMemo*) { write_images(db, records); });
  }

  static void run(const std::shared_ptr<State>& state) {
    for (;;) {
      Batch batch;
      {
        std::unique_lock lock(state->mutex);
        state->changed.wait(lock, [&] { return state->stopped || !state->batches.empty(); });
        if (state->stopped) return;
        batch = std::move(state->batches.front());
        state->batches.pop_front();
        state->running = true;
      }
      state->run_batch(std::move(batch));
      {
        std::lock_guard lock(state->mutex);
        state->running = false;
      }
      state->changed.notify_all();
    }
  }
};

CardBackfillWorker::CardBackfillWorker(ScryfallEndpoint endpoint, CardCacheAccess access)
    : state_(std::make_shared<State>()) {
  state_->endpoint = std::move(endpoint);
  state_->access = std::move(access);
  std::thread([state = state_] { State::run(state); }).detach();
}

CardBackfillWorker::~CardBackfillWorker() {
  {
    std::lock_guard delivery(state_->delivery);
    state_->delivery_stopped = true;
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    state_->batches.clear();
  }
  state_->changed.notify_all();
}

void CardBackfillWorker::queue(std::vector<uint32_t> missing, std::vector<uint32_t> image_candidates) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped || state_->batches.size() >= kMaxQueuedBatches) return;
    state_->batches.push_back({.missing = std::move(missing), .image_candidates = std::move(image_candidates)});
  }
  state_->changed.notify_all();
}

void CardBackfillWorker::queue_review_facts(std::filesystem::path facts_file, std::vector<std::string> names) {
  if (names.empty()) return;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped || state_->batches.size() >= kMaxQueuedBatches) return;
    state_->batches.push_back({.review_facts_file = std::move(facts_file), .review_names = std::move(names)});
  }
  state_->changed.notify_all();
}

void CardBackfillWorker::wait_until_idle() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->stopped || (state_->batches.empty() && !state_->running); });
}

CardDisplay card_display_info(SQLite::Database& cards_db, uint32_t arena_id, const RatingMap& ratings,
                              CardRowMemo* rows) {
  std::optional<std::string> name;
  std::optional<std::string> colors;
  std::optional<std::string> image;

  if (std::optional<CachedCard> card = read_card_row(cards_db, rows, arena_id)) {
    name = card->name;
    std::string letters = card_color_text(card->colors, card->name, card->type_line);
    if (!letters.empty()) colors = std::move(letters);
    image = card->image;
  }

  if (auto found = ratings.find(arena_id); found != ratings.end()) {
    const Rating& rating = found->second;
    if (!name) name = rating.name;
    if (!colors) colors = rating.color;
    if (!image && !rating.url.empty()) image = keep_scryfall_image_url(rating.url);
  }

  return CardDisplay{
      .name = name ? std::move(*name) : "#" + std::to_string(arena_id),
      .colors = colors.value_or(""),
      .image = std::move(image),
  };
}

}  // namespace quor::cards

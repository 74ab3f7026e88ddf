#include "cards/card_identity_backfill.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "cards/arena_card_db.h"
#include "cards/arena_card_db_search.h"
#include "cards/card_cache.h"
#include "cards/card_metadata_backfill.h"
#include "cards/card_review_facts.h"
#include "cards/card_text.h"
#include "util/program_version.h"
#include "util/unicode.h"

namespace quor::cards {
namespace {

// The image steps handle at most this many ids per call (one collection request).
constexpr size_t kMaxImageCandidates = kMaxCollectionIdentifiers;

constexpr ScryfallClientHeaders kLookupHeaders{
    .user_agent = QUOR_USER_AGENT " (live deck card identity backfill)",
    .accept = kAcceptJsonPreferred,
};

constexpr ScryfallClientHeaders kImageHeaders{
    .user_agent = QUOR_USER_AGENT " (optional card image enrichment)",
    .accept = kAcceptJson,
};

std::optional<std::filesystem::path> locate_game_database(const CardBackfillContext& context) {
  return context.locate_game_database ? context.locate_game_database() : find_card_database();
}

void import_from_game_database(const CardBackfillContext& context, const std::optional<std::filesystem::path>& game_db,
                               std::span<const uint32_t> ids) {
  if (game_db) (void)import_arena_cards(context.cards_db, *game_db, ids);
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

Result<std::optional<CachedCard>> look_up_row(const CardBackfillContext& context, uint32_t arena_id) {
  return context.rows != nullptr ? context.rows->row(arena_id) : get_cached_card(context.cards_db, arena_id);
}

// The ids that have no row at all, read through the context's memo (which every change
// of a row drops, so an import just made is seen); an id whose read fails counts as present.
std::vector<uint32_t> ids_without_row(const CardBackfillContext& context, std::span<const uint32_t> ids) {
  std::vector<uint32_t> missing;
  for (uint32_t id : ids) {
    Result<std::optional<CachedCard>> row = look_up_row(context, id);
    if (row && !*row) missing.push_back(id);
  }
  return missing;
}

// The card service's work a call found: lookups for ids without a row, then the
// metadata and image requests for the image candidates.
struct ServiceWork {
  std::vector<uint32_t> missing;
  std::vector<uint32_t> image_candidates;
};

void run_identity_steps(CardBackfillContext& context, std::span<const uint32_t> candidates, ServiceWork& work) {
  import_from_game_database(context, locate_game_database(context), candidates);
  // During the replay the same ids come back later and then get the full treatment.
  if (context.replaying) return;

  const std::optional<std::filesystem::path> game_db = locate_game_database(context);
  std::vector<uint32_t> missing = ids_without_row(context, candidates);
  std::ranges::sort(missing);
  missing.erase(std::ranges::unique(missing).begin(), missing.end());
  if (!missing.empty()) {
    // Covers only ids without any row, so one already-cached card that the first pass
    // could not convert no longer blocks the others.
    import_from_game_database(context, game_db, missing);
    missing = ids_without_row(context, missing);
  }
  work.missing = std::move(missing);
  context.identity_backfill_tried.insert(candidates.begin(), candidates.end());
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

// The endpoint of one call's requests: all of them end within the time budget.
ScryfallEndpoint bounded_endpoint(const ScryfallEndpoint& endpoint) {
  ScryfallEndpoint bounded = endpoint;
  const auto now = bounded.steady_clock ? bounded.steady_clock() : std::chrono::steady_clock::now();
  bounded.deadline = now + kCardRequestTimeBudget;
  return bounded;
}

// The requests of one call's service work, made by the request worker's job: each
// request away from the owner's lock, each read and write of the cache under it.
void run_service_work(util::RequestWorker::Job& job, const ScryfallEndpoint& endpoint, SQLite::Database& db,
                      CardRowMemo* rows, ServiceWork work) {
  const ScryfallEndpoint bounded = bounded_endpoint(endpoint);
  if (work.missing.size() > kMaxLookupsPerCall) work.missing.resize(kMaxLookupsPerCall);
  const std::vector<PlaceholderCard> found = look_up_cards(bounded, work.missing, [&job] { return job.stopped(); });
  if (!found.empty()) {
    if (!job.deliver([&] { (void)insert_placeholder_cards(db, found); })) return;
    // A card the lookup added lacks its cost and art crop: it goes on to the image steps.
    for (const PlaceholderCard& card : found) {
      if (work.image_candidates.size() == kMaxImageCandidates) break;
      if (std::ranges::find(work.image_candidates, card.arena_id) == work.image_candidates.end()) {
        work.image_candidates.push_back(card.arena_id);
      }
    }
  }
  const std::vector<uint32_t>& candidates = work.image_candidates;
  if (candidates.empty() || job.stopped()) return;

  std::vector<std::string> names;
  if (!job.read([&] { names = metadata_names(db, rows, candidates); })) return;
  if (!names.empty()) {
    const std::vector<ScryfallMetadata> metadata = backfill_card_metadata(bounded, names);
    if (!job.deliver([&] { write_metadata(db, metadata); })) return;
  }
  std::vector<ImageRequest> requests;
  if (!job.read([&] { requests = image_requests(db, rows, candidates); })) return;
  if (requests.empty() || job.stopped()) return;
  const std::vector<CardImageRecord> records = fetch_image_records(bounded, requests);
  (void)job.deliver([&] { write_images(db, records); });
}

void request_service_work(CardBackfillContext& context, ServiceWork work) {
  if (work.missing.empty() && work.image_candidates.empty()) return;
  // The job keeps the endpoint (its transport outlives the process's use of it) and
  // reaches the cache only through the job, so never after the worker's owner is gone.
  (void)util::run_or_queue(context.request_worker,
                           [endpoint = context.scryfall, db = &context.cards_db, rows = context.rows,
                            work = std::move(work)](util::RequestWorker::Job& job) mutable {
                             run_service_work(job, endpoint, *db, rows, std::move(work));
                           });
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
  work.image_candidates = image_candidates(context, ids);
  // Marked before any request: a card that no request completes waits for the next run.
  context.image_backfill_tried.insert(work.image_candidates.begin(), work.image_candidates.end());
  request_service_work(context, std::move(work));
}

void backfill_card_review_facts(CardBackfillContext& context, std::filesystem::path facts_file,
                                std::vector<std::string> names) {
  if (names.empty()) return;
  if (names.size() > kMaxCollectionIdentifiers) names.resize(kMaxCollectionIdentifiers);
  (void)util::run_or_queue(context.request_worker, [endpoint = context.scryfall, file = std::move(facts_file),
                                                    names = std::move(names)](util::RequestWorker::Job& job) {
    const std::optional<ReviewFactMap> learned = request_card_review_facts(bounded_endpoint(endpoint), names);
    // The file is written under the owner's lock, and left alone once the worker has ended.
    if (learned) (void)job.deliver([&] { (void)save_card_review_facts(file, *learned); });
  });
}

void fill_missing_mana_costs(util::RequestWorker::Job& job, const ScryfallEndpoint& endpoint, SQLite::Database& cards_db,
                             std::size_t max_names) {
  Result<std::vector<std::string>> names = fail("not read");
  if (!job.read([&] { names = names_without_mana_cost(cards_db); })) return;
  if (!names || names->empty() || job.stopped()) return;
  names->resize(std::min(names->size(), max_names));
  const std::vector<ScryfallMetadata> metadata = backfill_card_metadata(bounded_endpoint(endpoint), *names);
  if (!metadata.empty()) (void)job.deliver([&] { write_metadata(cards_db, metadata); });
}

void backfill_missing_mana_costs(CardBackfillContext& context, std::size_t max_names) {
  (void)util::run_or_queue(context.request_worker, [endpoint = context.scryfall, db = &context.cards_db,
                                                    max_names](util::RequestWorker::Job& job) {
    fill_missing_mana_costs(job, endpoint, *db, max_names);
  });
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

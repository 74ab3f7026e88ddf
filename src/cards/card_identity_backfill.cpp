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

// One lookup by Arena id: the card; none when the service does not know it or its
// answer is unusable; or a failure that says nothing of the card (asked again later).
struct LookupAnswer {
  bool failed = false;
  std::optional<PlaceholderCard> card;
};

LookupAnswer look_up_by_arena_id(const ScryfallEndpoint& endpoint, uint32_t arena_id) {
  Result<util::HttpReply> reply = get_card_reply_by_arena_id(endpoint, arena_id, kLookupHeaders);
  if (worth_asking_again(reply)) return {.failed = true, .card = std::nullopt};
  if (reply->status >= 400 || !util::is_valid_utf8(reply->body)) return {};
  Result<ScryfallCard> card = parse_scryfall_card(reply->body);
  if (!card) return {};
  return {.failed = false,
          .card = PlaceholderCard{
              .arena_id = arena_id,
              .name = card->name,
              .colors = scryfall_color_text(*card),
              .type_line = card->type_line,
              .rarity = card->rarity,
              .image = scryfall_normal_image(*card),
          }};
}

// The identity steps of one call, up to the card service: the game database (twice),
// then the ids still without a row, sorted, which are left for the lookups. Outside the
// replay the candidates are marked as tried.
std::vector<uint32_t> run_identity_steps(CardBackfillContext& context, std::span<const uint32_t> candidates) {
  import_from_game_database(context, locate_game_database(context), candidates);
  // During the replay the same ids come back later and then get the full treatment.
  if (context.replaying) return {};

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
  context.identity_backfill_tried.insert(candidates.begin(), candidates.end());
  return missing;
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

// The images the card service answers for `requests`; an error when the request fails
// or its reply does not parse.
Result<std::vector<CardImageRecord>> fetch_image_records(const ScryfallEndpoint& endpoint,
                                                         std::span<const ImageRequest> requests) {
  std::vector<CollectionIdentifier> identifiers;
  identifiers.reserve(requests.size());
  for (const ImageRequest& request : requests) identifiers.push_back({.name = request.name, .set = request.set});

  Result<std::string> body = post_card_collection(endpoint, identifiers, kImageHeaders);
  if (!body) return fail(std::move(body.error()));
  Result<ScryfallCollectionResponse> reply = read_collection_reply(*body);
  if (!reply) return fail(std::move(reply.error()));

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

std::chrono::steady_clock::time_point steady_now(const ScryfallEndpoint& endpoint) {
  return endpoint.steady_clock ? endpoint.steady_clock() : std::chrono::steady_clock::now();
}

// The endpoint of one job's requests: all of them end within the time budget.
ScryfallEndpoint bounded_endpoint(const ScryfallEndpoint& endpoint) {
  ScryfallEndpoint bounded = endpoint;
  bounded.deadline = steady_now(endpoint) + kCardRequestTimeBudget;
  return bounded;
}

// True while a request's whole time limit fits in what is left of the job's budget, so
// that a request that times out has had all its time.
bool request_fits(const ScryfallEndpoint& bounded) {
  return !bounded.deadline || steady_now(bounded) + kScryfallTimeLimit <= *bounded.deadline;
}

using IdsOutcome = util::RequestWorker::IdsOutcome;

// The lookups of one job, in the order taken, each away from the owner's lock: each card
// found is written as its answer comes, so the views show it at once. The first failure
// ends the job: that id and the rest wait for the retry; ids the budget leaves out go to
// the next job.
IdsOutcome run_lookups(util::RequestWorker::Job& job, const ScryfallEndpoint& endpoint, SQLite::Database& db,
                       std::span<const uint32_t> ids) {
  const ScryfallEndpoint bounded = bounded_endpoint(endpoint);
  IdsOutcome outcome;
  for (auto next = ids.begin(); next != ids.end() && !job.stopped(); ++next) {
    if (!request_fits(bounded)) {
      outcome.unasked.assign(next, ids.end());
      break;
    }
    const LookupAnswer answer = look_up_by_arena_id(bounded, *next);
    if (answer.failed) {
      outcome.failed.assign(next, ids.end());
      break;
    }
    if (answer.card && !job.deliver([&] { (void)insert_placeholder_cards(db, std::span(&*answer.card, 1)); })) break;
  }
  outcome.ended_at = steady_now(endpoint);
  return outcome;
}

// The image steps of one job for its candidates: the metadata request for those without
// a mana cost, then the image request for those still without images, each answer
// written as it comes. A failed request leaves every candidate to the retry.
IdsOutcome run_image_steps(util::RequestWorker::Job& job, const ScryfallEndpoint& endpoint, SQLite::Database& db,
                           CardRowMemo* rows, std::span<const uint32_t> candidates) {
  const ScryfallEndpoint bounded = bounded_endpoint(endpoint);
  IdsOutcome outcome;
  const auto failed = [&] {
    outcome.failed.assign(candidates.begin(), candidates.end());
    outcome.ended_at = steady_now(endpoint);
    return outcome;
  };
  std::vector<std::string> names;
  if (!job.read([&] { names = metadata_names(db, rows, candidates); })) return outcome;
  if (!names.empty()) {
    const Result<std::vector<ScryfallMetadata>> metadata = request_card_metadata(bounded, names);
    if (!metadata) return failed();
    if (!metadata->empty() && !job.deliver([&] { write_metadata(db, *metadata); })) return outcome;
  }
  std::vector<ImageRequest> requests;
  if (!job.read([&] { requests = image_requests(db, rows, candidates); })) return outcome;
  if (!requests.empty() && !job.stopped()) {
    const Result<std::vector<CardImageRecord>> records = fetch_image_records(bounded, requests);
    if (!records) return failed();
    if (!records->empty()) (void)job.deliver([&] { write_images(db, *records); });
  }
  outcome.ended_at = steady_now(endpoint);
  return outcome;
}

// The kinds of merged jobs of the request worker.
const std::string kLookupsKind = "card lookups";
const std::string kImagesKind = "card images";

// The jobs keep the endpoint (its transport outlives the process's use of it) and reach
// the cache only through the job, so never after the worker's owner is gone. An ask of a
// kind is never refused: false only once the worker has ended, when nothing is asked.
void ask_for_lookups(CardBackfillContext& context, std::span<const uint32_t> missing) {
  if (context.request_worker == nullptr && missing.empty()) return;
  (void)util::run_or_queue_ids(context.request_worker, kLookupsKind, missing, kMaxLookupsPerJob,
                               steady_now(context.scryfall),
                               [endpoint = context.scryfall, db = &context.cards_db](util::RequestWorker::Job& job,
                                                                                     std::vector<uint32_t> ids) {
                                 return run_lookups(job, endpoint, *db, ids);
                               });
}

void ask_for_images(CardBackfillContext& context, std::span<const uint32_t> candidates) {
  if (context.request_worker == nullptr && candidates.empty()) return;
  (void)util::run_or_queue_ids(
      context.request_worker, kImagesKind, candidates, kMaxImageCandidates, steady_now(context.scryfall),
      [endpoint = context.scryfall, db = &context.cards_db, rows = context.rows](util::RequestWorker::Job& job,
                                                                                 std::vector<uint32_t> ids) {
        return run_image_steps(job, endpoint, *db, rows, ids);
      });
}

}  // namespace

void backfill_card_identity(CardBackfillContext& context, std::span<const uint32_t> ids) {
  std::vector<uint32_t> candidates;
  for (uint32_t id : ids) {
    if (lacks_identity(context, id)) candidates.push_back(id);
  }
  const std::vector<uint32_t> missing = candidates.empty() ? std::vector<uint32_t>{} : run_identity_steps(context, candidates);
  if (context.replaying) return;
  // Every call asks, with ids or not: ids held after a failure go out once their wait
  // has passed.
  ask_for_lookups(context, missing);
  // Without a worker the lookups have answered by now, and a card they added is an
  // image candidate of this call; with one, of the call that draws the view again.
  const std::vector<uint32_t> image_ids = image_candidates(context, ids);
  // Marked before any request: the worker asks again for those whose request fails.
  context.image_backfill_tried.insert(image_ids.begin(), image_ids.end());
  ask_for_images(context, image_ids);
}

void backfill_card_review_facts(CardBackfillContext& context, std::filesystem::path facts_file,
                                std::vector<std::string> names) {
  if (names.empty()) return;
  if (names.size() > kMaxCollectionIdentifiers) names.resize(kMaxCollectionIdentifiers);
  // Nothing marks the names: when the worker refuses the job, the next view of these
  // cards works out the names the file lacks and asks again.
  (void)util::run_or_queue(context.request_worker, [endpoint = context.scryfall, file = std::move(facts_file),
                                                    names = std::move(names)](util::RequestWorker::Job& job) {
    const std::optional<ReviewFactMap> learned = request_card_review_facts(bounded_endpoint(endpoint), names);
    // The file is written under the owner's lock, and left alone once the worker has ended.
    if (learned) (void)job.deliver([&] { (void)save_card_review_facts(file, *learned); });
  });
}

Status fill_missing_mana_costs(util::RequestWorker::Job& job, const ScryfallEndpoint& endpoint,
                               SQLite::Database& cards_db, std::size_t max_names) {
  Result<std::vector<std::string>> names = fail("not read");
  if (!job.read([&] { names = names_without_mana_cost(cards_db); })) return {};
  if (!names || names->empty() || job.stopped()) return {};
  names->resize(std::min(names->size(), max_names));
  const Result<std::vector<ScryfallMetadata>> metadata = request_card_metadata(bounded_endpoint(endpoint), *names);
  if (!metadata) return fail(metadata.error());
  if (!metadata->empty()) (void)job.deliver([&] { write_metadata(cards_db, *metadata); });
  return {};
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

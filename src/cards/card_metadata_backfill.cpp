#include "cards/card_metadata_backfill.h"

#include "cards/card_text.h"
#include "util/program_version.h"
#include "util/unicode.h"

namespace quor::cards {
namespace {

constexpr ScryfallClientHeaders kMetadataHeaders{
    .user_agent = QUOR_USER_AGENT " (local card metadata backfill)",
    .accept = kAcceptJsonPreferred,
};

void report_unparsed(const ScryfallEndpoint& endpoint, size_t body_length) {
  endpoint.report("[scryfall-enrich] no response parsed; body_len=" + std::to_string(body_length));
}

std::string color_text(const CachedCard& card) { return card_color_text(card.colors, card.name, card.type_line); }

std::vector<std::string> type_list(const CachedCard& card) {
  if (card.type_line.empty()) return {};
  return {card.type_line};
}

}  // namespace

std::vector<ScryfallMetadata> backfill_card_metadata(const ScryfallEndpoint& endpoint,
                                                     std::span<const std::string> names) {
  return request_card_metadata(endpoint, names).value_or(std::vector<ScryfallMetadata>{});
}

Result<std::vector<ScryfallMetadata>> request_card_metadata(const ScryfallEndpoint& endpoint,
                                                            std::span<const std::string> names) {
  if (names.empty()) return {};
  std::vector<CollectionIdentifier> identifiers;
  identifiers.reserve(names.size());
  for (const std::string& name : names) identifiers.push_back({.name = name, .set = std::nullopt});

  Result<std::string> body = post_card_collection(endpoint, identifiers, kMetadataHeaders);
  if (!body) {
    endpoint.report("[scryfall-enrich] request failed: " + body.error());
    report_unparsed(endpoint, 0);
    return fail(std::move(body.error()));
  }
  if (!util::is_valid_utf8(*body)) {
    report_unparsed(endpoint, 0);
    return fail("reply is not UTF-8 text");
  }
  Result<ScryfallCollectionResponse> reply = parse_collection_response(*body);
  if (!reply) {
    report_unparsed(endpoint, body->size());
    return fail(std::move(reply.error()));
  }

  std::vector<ScryfallMetadata> metadata;
  for (const ScryfallCard& card : reply->data) {
    if (auto record = metadata_from_scryfall_card(card)) metadata.push_back(std::move(*record));
  }
  return metadata;
}

std::vector<CardMetadataRecord> card_metadata_records(std::span<const ScryfallMetadata> metadata) {
  std::vector<CardMetadataRecord> records;
  records.reserve(metadata.size());
  for (const ScryfallMetadata& entry : metadata) {
    records.push_back(CardMetadataRecord{
        .name = entry.name,
        .mana_cost = entry.mana_cost,
        .cmc = entry.cmc,
        .colors = entry.colors,
        .type_line = entry.type_line,
        .rarity = entry.rarity,
        .set = entry.set,
    });
  }
  return records;
}

bool lacks_card_metadata(const Rating& rating) {
  return util::trim_white_space(rating.name).empty() || rating.color.empty() || rating.rarity.empty() ||
         rating.url.empty() || rating.types.empty();
}

void fill_card_metadata_map(SQLite::Database& cards_db, RatingMap& ratings, std::span<const uint32_t> arena_ids,
                            CardRowMemo* rows) {
  for (uint32_t arena_id : arena_ids) {
    const std::optional<CachedCard> lookup = read_card_row(cards_db, rows, arena_id);
    if (!lookup) continue;
    const CachedCard& card = *lookup;

    auto found = ratings.find(arena_id);
    if (found == ratings.end()) {
      Rating rating;
      rating.mtga_id = arena_id;
      rating.name = card.name;
      rating.color = color_text(card);
      rating.rarity = card.rarity;
      rating.url = card.image.value_or("");
      rating.types = type_list(card);
      ratings.emplace(arena_id, std::move(rating));
      continue;
    }

    Rating& rating = found->second;
    if (!lacks_card_metadata(rating)) continue;
    if (util::trim_white_space(rating.name).empty()) rating.name = card.name;
    if (rating.color.empty()) rating.color = color_text(card);
    if (rating.rarity.empty()) rating.rarity = card.rarity;
    if (rating.url.empty()) rating.url = card.image.value_or("");
    if (rating.types.empty()) rating.types = type_list(card);
  }
}

}  // namespace quor::cards

#pragma once

// Filling gaps in card metadata, in both directions: the card service's metadata for
// cached cards that lack a mana cost, and the card cache's data for a rating map.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "cards/card_cache.h"
#include "cards/card_row_memo.h"
#include "cards/scryfall_records.h"
#include "cards/scryfall_requests.h"
#include "records/rating.h"

namespace quor::cards {

// Asks the card service for the given names (one collection request, callers pass 1 to
// 75) and returns the metadata of the cards found that have a mana cost, in reply order.
// Never fails: a failed request writes "[scryfall-enrich] request failed: …" and every
// unusable reply "[scryfall-enrich] no response parsed; body_len=N" to the endpoint's
// diagnostics, and gives an empty list.
std::vector<ScryfallMetadata> backfill_card_metadata(const ScryfallEndpoint& endpoint,
                                                     std::span<const std::string> names);

// The same, saying whether the request failed (no reply, an error status, or a reply
// that does not parse: the diagnostics above are written); an empty list of names makes
// no request and gives an empty list.
Result<std::vector<ScryfallMetadata>> request_card_metadata(const ScryfallEndpoint& endpoint,
                                                            std::span<const std::string> names);

// The records in the card cache's form, for fill_missing_card_metadata.
std::vector<CardMetadataRecord> card_metadata_records(std::span<const ScryfallMetadata> metadata);

// True when fill_card_metadata_map could change `rating`: a blank name, or an empty
// colour, rarity, image address or types list.
bool lacks_card_metadata(const Rating& rating);

// Completes `ratings` from the card cache for each id the cache holds: an existing
// rating gets a blank name and empty colour, rarity, image address and types filled; an
// id without a rating gets a new one with no statistics. Ids the cache lacks, or cannot
// read, are left alone. `rows`, when given, is the memo of the same cache to read through.
void fill_card_metadata_map(SQLite::Database& cards_db, RatingMap& ratings, std::span<const uint32_t> arena_ids,
                            CardRowMemo* rows = nullptr);

}  // namespace quor::cards

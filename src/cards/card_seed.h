#pragma once

#include <cstdint>
#include <filesystem>

#include <SQLiteCpp/Database.h>

#include "util/result.h"

namespace quor::cards {

// The optional seed file that fills an empty card cache at start-up: gzip-compressed
// JSON lines, one card per line, lying beside cards.sqlite.
inline constexpr const char* kCardSeedFileName = "scryfall_arena.jsonl.gz";

// Far above the cards the game has (tens of thousands, a few hundred bytes each); a file
// beyond either bound is not a card seed.
struct CardSeedBounds {
  int64_t max_lines = 200'000;
  uint64_t max_unpacked_bytes = 256ull * 1024 * 1024;
};

// Writes every valid line of the seed file into `cards`, replacing rows of the same id,
// in one transaction. Lines that are not a valid card (a line over 1 MiB counts as none)
// are skipped and not counted; a damaged or truncated file, text that is not UTF-8, a file
// beyond the bounds and any storage error end the import and leave the table as it was.
// Returns the number of lines written.
Result<int64_t> import_card_seed(SQLite::Database& db, const std::filesystem::path& path, CardSeedBounds bounds = {});

}  // namespace quor::cards

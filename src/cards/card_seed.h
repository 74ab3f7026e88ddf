#pragma once

#include <cstdint>
#include <filesystem>

#include <SQLiteCpp/Database.h>

#include "util/result.h"

namespace quor::cards {

// The optional seed file that fills an empty card cache at start-up: gzip-compressed
// JSON lines, one card per line, lying beside cards.sqlite.
inline constexpr const char* kCardSeedFileName = "scryfall_arena.jsonl.gz";

// Writes every valid line of the seed file into `cards`, replacing rows of the same id,
// in one transaction. Lines that are not a valid card (a line over 1 MiB counts as none)
// are skipped and not counted; a damaged or truncated file, text that is not UTF-8 and
// any storage error end the import and leave the table as it was. Returns the number of lines written.
Result<int64_t> import_card_seed(SQLite::Database& db, const std::filesystem::path& path);

}  // namespace quor::cards

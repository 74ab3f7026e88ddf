#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include <SQLiteCpp/Database.h>

#include "util/result.h"

// Import of cards from the game's own card database (Raw_CardDatabase_*.mtga, a SQLite
// file that the game writes and this program only reads).
namespace quor::cards {

// One card as converted from the game's database, before it is written to the cache.
struct ArenaCardRow {
  uint32_t arena_id = 0;
  std::string name;
  std::string mana_cost;
  float cmc = 0.0f;
  std::string colors;
  std::string type_line;
  std::string rarity;
  std::string set_code;

  bool operator==(const ArenaCardRow&) const = default;
};

// Reads the given ids (any order, repeats allowed) from the game database at `game_db`,
// opened read-only, and upserts them into the cache in one transaction. Image columns
// of existing rows are kept. Ids the game does not know are skipped. The first card that
// cannot be read or converted ends the import with nothing written. Returns the number of
// cards written.
Result<int64_t> import_arena_cards(SQLite::Database& cache, const std::filesystem::path& game_db,
                                   std::span<const uint32_t> ids);

}  // namespace quor::cards

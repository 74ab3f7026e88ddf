#pragma once

// Helpers shared by the card cache tests: a fresh cache file and a readable dump of it.

#include <stdexcept>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "cards/card_cache.h"
#include "support/temp_dir.h"

namespace quor::cards::testing {

inline SQLite::Database open_cache(const quor::testing::TempDir& dir) {
  auto db = ensure_card_cache_schema(dir / "cards.sqlite");
  if (!db) throw std::runtime_error(db.error());
  return std::move(*db);
}

// Every row in id order, each column in SQLite's quote() form, so NULL, text and numbers
// stay apart: 7|'Shock'|'{R}'|1.0|'R'|'Instant'|'common'|'LCI'|NULL|NULL
inline std::vector<std::string> dump_cards(SQLite::Database& db) {
  SQLite::Statement query(db,
                          "SELECT quote(arena_id)||'|'||quote(name)||'|'||quote(mana_cost)||'|'||quote(cmc)||'|'||"
                          "quote(colors)||'|'||quote(type_line)||'|'||quote(rarity)||'|'||quote(set_code)||'|'||"
                          "quote(image)||'|'||quote(art_crop) FROM cards ORDER BY arena_id");
  std::vector<std::string> rows;
  while (query.executeStep()) rows.push_back(query.getColumn(0).getString());
  return rows;
}

// One row's dump, or the empty text when there is none.
inline std::string dump_card(SQLite::Database& db, uint32_t arena_id) {
  for (const std::string& row : dump_cards(db)) {
    if (row.starts_with(std::to_string(arena_id) + "|")) return row;
  }
  return "";
}

}  // namespace quor::cards::testing

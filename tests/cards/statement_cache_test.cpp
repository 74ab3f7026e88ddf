// The card lookups keep their prepared statements on the connection between calls.
// These tests hold them to what fresh statements do: every change that another
// connection makes is seen, no lock is held between calls, and closing still closes.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "cards/cache_test_support.h"
#include "cards/card_cache.h"
#include "support/temp_dir.h"

namespace quor::cards {
namespace {

using quor::testing::TempDir;
using testing::open_cache;

std::string card_name(SQLite::Database& db, uint32_t id) {
  auto card = get_cached_card(db, id);
  if (!card) return "error: " + card.error();
  return *card ? (*card)->name : "none";
}

TEST(KeptCardLookups, SeeEveryChangeAnotherConnectionMakes) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec("INSERT INTO cards VALUES (1, 'Opt', '{U}', 1, 'U', 'Instant', 'common', 'XLN', NULL, NULL)");
  // Each step is another connection's write, which also fails if the lookups held a lock.
  struct Step {
    const char* other_connection_sql;
    std::string name_of_1;
    std::string name_of_2;
    bool exists_2;
  };
  const Step steps[] = {
      {"SELECT 1", "Opt", "none", false},
      {"INSERT INTO cards VALUES (2, 'Shock', '{R}', 1, 'R', 'Instant', 'common', 'LCI', NULL, NULL)", "Opt", "Shock",
       true},
      {"UPDATE cards SET name = 'Opt, Again' WHERE arena_id = 1", "Opt, Again", "Shock", true},
      // A new schema: the table made anew with its columns in another order.
      {"DROP TABLE cards; CREATE TABLE cards (image TEXT, art_crop TEXT, name TEXT NOT NULL, mana_cost TEXT, cmc REAL,"
       " colors TEXT, type_line TEXT, rarity TEXT, set_code TEXT, arena_id INTEGER PRIMARY KEY);"
       " INSERT INTO cards VALUES (NULL, NULL, 'Island', '', 0, '', 'Basic Land', 'common', 'LCI', 2)",
       "none", "Island", true},
      {"DROP TABLE cards", "error: no such table: cards", "error: no such table: cards", false},
  };
  for (const Step& step : steps) {
    {
      SQLite::Database other(dir / "cards.sqlite", SQLite::OPEN_READWRITE);
      other.exec(step.other_connection_sql);
    }
    EXPECT_EQ(card_name(db, 1), step.name_of_1) << step.other_connection_sql;
    EXPECT_EQ(card_name(db, 2), step.name_of_2) << step.other_connection_sql;
    EXPECT_EQ(cached_card_exists(db, 2).value_or(false), step.exists_2) << step.other_connection_sql;
  }
}

TEST(KeptCardLookups, ClosingTheConnectionStillClosesIt) {
  // A shared in-memory database lives exactly as long as a connection to it is open.
  const char* uri = "file:kept_lookups_close?mode=memory&cache=shared";
  {
    auto db = ensure_card_cache_schema(uri);
    ASSERT_TRUE(db) << db.error();
    db->exec("INSERT INTO cards VALUES (1, 'Opt', '{U}', 1, 'U', 'Instant', 'common', 'XLN', NULL, NULL)");
    EXPECT_EQ(card_name(*db, 1), "Opt");
    EXPECT_EQ(cached_card_exists(*db, 1), true);
  }
  auto reopened = ensure_card_cache_schema(uri);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ(count_cached_cards(*reopened), 0);
}

}  // namespace
}  // namespace quor::cards

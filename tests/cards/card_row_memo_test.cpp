#include "cards/card_row_memo.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "cards/cache_test_support.h"
#include "support/temp_dir.h"

namespace quor::cards {
namespace {

using quor::testing::TempDir;

PlaceholderCard placeholder(uint32_t id, std::string name) {
  PlaceholderCard card;
  card.arena_id = id;
  card.name = std::move(name);
  card.type_line = "Creature";
  return card;
}

std::optional<CachedCard> fresh(SQLite::Database& db, uint32_t id) { return *get_cached_card(db, id); }

class CardRowMemoTest : public ::testing::Test {
 protected:
  TempDir dir_;
  SQLite::Database db_ = testing::open_cache(dir_);
};

// Every way the cache is written through the watched connection shows in the next read.
TEST_F(CardRowMemoTest, EveryWriteShowsInTheNextRead) {
  struct Case {
    std::string what;
    std::function<void(SQLite::Database&)> write;
  };
  const std::vector<Case> cases = {
      {"a new row", [](SQLite::Database& db) { (void)insert_placeholder_cards(db, std::vector{placeholder(3, "Bear")}); }},
      {"metadata filled",
       [](SQLite::Database& db) {
         (void)fill_missing_card_metadata(db, std::vector<CardMetadataRecord>{{.name = "Shock", .mana_cost = "{R}",
                                                                               .cmc = 1.0f, .colors = "R",
                                                                               .type_line = "Instant", .rarity = "common",
                                                                               .set = "LCI"}});
       }},
      {"a plain update", [](SQLite::Database& db) { db.exec("UPDATE cards SET type_line = 'Land' WHERE arena_id = 1"); }},
      {"a replaced row",
       [](SQLite::Database& db) { db.exec("INSERT OR REPLACE INTO cards (arena_id, name) VALUES (2, 'Other')"); }},
      {"a deleted row", [](SQLite::Database& db) { db.exec("DELETE FROM cards WHERE arena_id = 2"); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    SQLite::Database db = testing::open_cache(dir);
    CardRowMemo watching(db);
    ASSERT_TRUE(insert_placeholder_cards(db, std::vector{placeholder(1, "Shock"), placeholder(2, "Bolt")}));
    for (uint32_t id : {1u, 2u, 3u}) ASSERT_TRUE(watching.row(id)) << c.what;
    c.write(db);
    for (uint32_t id : {1u, 2u, 3u}) EXPECT_EQ(*watching.row(id), fresh(db, id)) << c.what << " " << id;
  }
}

// A transaction that is rolled back leaves no row of its own in the memo.
TEST_F(CardRowMemoTest, ARolledBackWriteIsNotKept) {
  CardRowMemo memo(db_);
  ASSERT_TRUE(insert_placeholder_cards(db_, std::vector{placeholder(1, "Shock")}));
  {
    SQLite::Transaction transaction(db_);
    db_.exec("UPDATE cards SET name = 'Undone' WHERE arena_id = 1");
    ASSERT_EQ((*memo.row(1))->name, "Undone");  // read inside the transaction
  }
  EXPECT_EQ((*memo.row(1))->name, "Shock");
}

// Rows are read once: a change made behind the memo's back (another connection) is not
// seen until the memo is cleared, which is why only the watched connection may write.
TEST_F(CardRowMemoTest, KeepsRowsUntilClearedAndAllowsOneWatcher) {
  CardRowMemo memo(db_);
  ASSERT_TRUE(insert_placeholder_cards(db_, std::vector{placeholder(1, "Shock")}));
  EXPECT_EQ(*memo.row(9), std::nullopt);
  EXPECT_EQ((*memo.row(1))->name, "Shock");
  EXPECT_EQ(memo.size(), 2u);

  SQLite::Database other((dir_ / "cards.sqlite").string(), SQLite::OPEN_READWRITE);
  other.exec("UPDATE cards SET name = 'Elsewhere' WHERE arena_id = 1");
  EXPECT_EQ((*memo.row(1))->name, "Shock");
  memo.clear();
  EXPECT_EQ((*memo.row(1))->name, "Elsewhere");

  // A second memo is refused and leaves the first one watching.
  EXPECT_THROW(CardRowMemo second(db_), std::logic_error);
  db_.exec("UPDATE cards SET name = 'Again' WHERE arena_id = 1");
  EXPECT_EQ((*memo.row(1))->name, "Again");
  EXPECT_EQ(read_card_row(db_, &memo, 1), read_card_row(db_, nullptr, 1));
}

// Ids from pack lines are whatever the log says: two million of them grew the memo by
// 632 MiB. A full memo starts afresh, and what it gives stays right.
TEST_F(CardRowMemoTest, StaysBoundedWhateverIdsAreRead) {
  CardRowMemo memo(db_);
  ASSERT_TRUE(insert_placeholder_cards(db_, std::vector{placeholder(7, "Shock")}));
  for (uint32_t id = 1'000'000; id < 1'000'000 + CardRowMemo::kMaxRows * 2 + 10; ++id) {
    ASSERT_TRUE(memo.row(id));
    ASSERT_LE(memo.size(), CardRowMemo::kMaxRows);
  }
  EXPECT_EQ((*memo.row(7))->name, "Shock");
  EXPECT_EQ(*memo.row(1'000'001), std::nullopt);
}

}  // namespace
}  // namespace quor::cards

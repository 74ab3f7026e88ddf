#include "cards/arena_card_db.h"

#include <gtest/gtest.h>

#include <vector>

#include "cards/arena_db_fixture.h"
#include "cards/cache_test_support.h"
#include "support/temp_dir.h"

namespace quor::cards {
namespace {

using quor::testing::TempDir;
using testing::dump_card;
using testing::dump_cards;
using testing::game_card;
using testing::GameCard;
using testing::open_cache;
using testing::write_game_db;

// A cache and a game database side by side in one folder.
struct ImportFixture {
  TempDir dir;
  SQLite::Database cache = open_cache(dir);
  std::filesystem::path game_db = dir / "Raw_CardDatabase_0123.mtga";

  void write_game(std::span<const GameCard> cards) { write_game_db(game_db, cards); }
  void alter_game(const std::string& sql) {
    SQLite::Database game(game_db, SQLite::OPEN_READWRITE);
    game.exec(sql);
  }
  Result<int64_t> import(std::vector<uint32_t> ids) { return import_arena_cards(cache, game_db, ids); }
};

TEST(ImportArenaCards, ConvertsAndWritesTheCards) {
  ImportFixture f;
  GameCard goblin = game_card(7, "Goblin Guide", "Creature", "oR", "4", 4);
  goblin.subtype1 = "Goblin Scout";
  GameCard shock = game_card(3, "ignored", "Instant", "oR", "4", 2);
  shock.title0 = "";  // an empty plain title falls back to the formatted one
  shock.title1 = "Shock";
  GameCard plain_first = game_card(5, "Formatted", "Formatted Type", "o(W/U)o(2/B)", "1,2,3", 5);
  plain_first.title0 = "Plain";
  plain_first.type0 = "Plain Type";
  plain_first.subtype0 = "";
  plain_first.subtype1 = "Sub";
  plain_first.set = "";
  const GameCard cards[] = {goblin, shock, plain_first};
  f.write_game(cards);

  EXPECT_EQ(f.import({7, 3, 7, 5, 99}), 3);  // 99 is not in the game database
  EXPECT_EQ(dump_cards(f.cache), (std::vector<std::string>{
                                     "3|'Shock'|'{R}'|1.0|'R'|'Instant'|'common'|'LCI'|NULL|NULL",
                                     "5|'Plain'|'{W/U}{2/B}'|3.0|'WUB'|'Plain Type — Sub'|'mythic'|''|NULL|NULL",
                                     "7|'Goblin Guide'|'{R}'|1.0|'R'|'Creature — Goblin Scout'|'rare'|'LCI'|NULL|NULL",
                                 }));
}

TEST(ImportArenaCards, UpsertKeepsImagesAndReplacesTheRest) {
  ImportFixture f;
  f.cache.exec("INSERT INTO cards VALUES (3, 'Old', '', 0, '', '', '', '', 'https://i', 'https://a')");
  const GameCard cards[] = {game_card(3, "Shock", "Instant", "oR", "4", 2)};
  f.write_game(cards);
  EXPECT_EQ(f.import({3}), 1);
  EXPECT_EQ(dump_card(f.cache, 3), "3|'Shock'|'{R}'|1.0|'R'|'Instant'|'common'|'LCI'|'https://i'|'https://a'");
}

TEST(ImportArenaCards, EmptyIdListOpensNothing) {
  ImportFixture f;
  EXPECT_EQ(f.import({}), 0);
  EXPECT_FALSE(std::filesystem::exists(f.game_db));
}

TEST(ImportArenaCards, OneBadCardAmongTwentyWritesNothing) {
  ImportFixture f;
  f.cache.exec("INSERT INTO cards VALUES (1, 'Kept', '{1}', 1, '', 'Artifact', 'common', 'OLD', NULL, NULL)");
  const auto before = dump_cards(f.cache);
  std::vector<GameCard> cards;
  std::vector<uint32_t> ids;
  for (int id = 1; id <= 20; ++id) {
    cards.push_back(game_card(id, "Card " + std::to_string(id), "Creature", id == 17 ? "oS" : "o1oG", "5"));
    ids.push_back(static_cast<uint32_t>(id));
  }
  f.write_game(cards);
  auto written = f.import(ids);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "unsupported Arena mana symbol S");
  EXPECT_EQ(dump_cards(f.cache), before);
}

TEST(ImportArenaCards, ReportsTheFirstConversionError) {
  struct Case {
    GameCard card;
    std::string error;
  };
  GameCard no_title = game_card(1, "", "Creature", "oS", "9", 0);
  no_title.title0 = "";
  GameCard null_titles = game_card(1, "x", "Creature");
  null_titles.title1 = std::nullopt;  // no localisation row at all
  GameCard no_type = game_card(1, "Shock", "", "oS");
  const Case cases[] = {
      {no_title, "Arena card is missing title localization"},
      {null_titles, "Arena card is missing title localization"},
      {no_type, "Arena card is missing type localization"},
      {game_card(1, "Shock", "Instant", "oS", "9", 0), "unsupported Arena mana symbol S"},
      {game_card(1, "Shock", "Instant", "oR", "9", 0), "unsupported Arena color encoding 9"},
      {game_card(1, "Shock", "Instant", "oR", "4", 0), "unsupported Arena rarity 0"},
  };
  for (const Case& c : cases) {
    ImportFixture f;
    f.write_game(std::span<const GameCard>(&c.card, 1));
    auto written = f.import({1});
    ASSERT_FALSE(written) << c.error;
    EXPECT_EQ(written.error(), c.error);
    EXPECT_EQ(count_cached_cards(f.cache), 0);
  }
}

TEST(ImportArenaCards, StoredValuesOfTheWrongKindAreErrors) {
  const char* damages[] = {
      "UPDATE Cards SET Colors = NULL",
      "UPDATE Cards SET OldSchoolManaText = NULL",
      "UPDATE Cards SET ExpansionCode = NULL",
      "UPDATE Cards SET Rarity = NULL",
      "UPDATE Cards SET Rarity = 2.5",
      "UPDATE Cards SET Rarity = 'two'",
      "UPDATE Cards SET Colors = x'31'",
      "UPDATE Cards SET ExpansionCode = CAST(x'ff' AS TEXT)",
      "UPDATE Localizations_enUS SET Loc = x'53686f636b' WHERE LocId = 11",
  };
  for (const char* damage : damages) {
    ImportFixture f;
    const GameCard cards[] = {game_card(1, "Shock", "Instant", "oR", "4", 2)};
    f.write_game(cards);
    f.alter_game(damage);
    EXPECT_FALSE(f.import({1})) << damage;
    EXPECT_EQ(count_cached_cards(f.cache), 0) << damage;
  }
}

TEST(ImportArenaCards, UnusableGameDatabaseIsAnError) {
  ImportFixture f;
  EXPECT_FALSE(f.import({1}));  // missing: opened read-only, so never created
  EXPECT_FALSE(std::filesystem::exists(f.game_db));

  f.dir.write(f.game_db.filename().string(), std::string(4096, 'x'));
  EXPECT_FALSE(f.import({1}));  // not SQLite

  std::filesystem::remove(f.game_db);
  SQLite::Database(f.game_db, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE Unrelated (x)");
  auto written = f.import({1});  // SQLite, but without the game's tables
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("no such"), std::string::npos) << written.error();
}

TEST(ImportArenaCards, LeavesTheGameDatabaseUnchanged) {
  ImportFixture f;
  const GameCard cards[] = {game_card(1, "Shock", "Instant", "oR", "4", 2)};
  f.write_game(cards);
  const std::string before = TempDir::read(f.game_db);
  ASSERT_EQ(f.import({1}), 1);
  EXPECT_EQ(TempDir::read(f.game_db), before);
}

TEST(ImportArenaCards, WriteFailureRollsBackEveryCard) {
  ImportFixture f;
  f.cache.exec("CREATE TRIGGER refuse BEFORE INSERT ON cards WHEN NEW.arena_id = 2 BEGIN SELECT RAISE(ABORT, 'no'); END;");
  const GameCard cards[] = {game_card(1, "A", "Instant"), game_card(2, "B", "Instant"), game_card(3, "C", "Instant")};
  f.write_game(cards);
  EXPECT_FALSE(f.import({1, 2, 3}));
  EXPECT_EQ(count_cached_cards(f.cache), 0);
}

}  // namespace
}  // namespace quor::cards

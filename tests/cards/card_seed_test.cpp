#include "cards/card_seed.h"

#include <gtest/gtest.h>

#include "cards/cache_test_support.h"
#include "support/temp_dir.h"
#include "util/gzip.h"

namespace quor::cards {
namespace {

using quor::testing::TempDir;
using testing::dump_card;
using testing::dump_cards;
using testing::open_cache;

const std::string kBase(kScryfallImageBase);

std::string gzip(std::string_view text) {
  auto packed = util::gzip_compress(text);
  if (!packed) throw std::runtime_error(packed.error());
  return *packed;
}

std::filesystem::path write_seed(const TempDir& dir, std::string_view text) {
  return dir.write(kCardSeedFileName, gzip(text));
}

TEST(CardSeed, ImportsRealCardLines) {
  TempDir dir;
  auto db = open_cache(dir);
  auto seed = write_seed(dir, TempDir::read(std::filesystem::path(QUOR_TEST_DATA_DIR) / "cards/blb_seed_excerpt.jsonl"));
  EXPECT_EQ(import_card_seed(db, seed), 5);
  EXPECT_EQ(dump_card(db, 91740),
            "91740|'Alania, Divergent Storm'|'{3}{U}{R}'|5.0|'RU'|'Creature — Otter Wizard'|'rare'|'blb'|"
            "'https://cards.scryfall.io/large/front/4/3/436d6a84-4cea-4ca7-94aa-9d08280652af.jpg?1721426997'|NULL");
  auto forest = get_cached_card(db, 91839);
  ASSERT_TRUE(forest && *forest);
  EXPECT_EQ((*forest)->mana_cost, "");
  EXPECT_TRUE((*forest)->colors.empty());
}

TEST(CardSeed, ReadsEachLineByItsRules) {
  struct Case {
    std::string line;
    std::string row;  // the row written, or empty when the line is skipped
  };
  const std::string img = kBase + "i.jpg";
  const Case cases[] = {
      {R"({"arena_id": 1, "name": "Opt"})", "1|'Opt'|''|0.0|''|''|''|''|NULL|NULL"},
      {R"({"name": "Opt", "set": "XLN", "arena_id": 1, "rarity": "common", "type_line": "Instant",)"
       R"( "colors": ["U", "B"], "cmc": 1.5, "mana_cost": "{U}", "image": ")" + img + R"(", "art_crop": ")" + img + R"("})",
       "1|'Opt'|'{U}'|1.5|'UB'|'Instant'|'common'|'XLN'|'" + img + "'|'" + img + "'"},
      {R"({"arena_id": 1, "name": "Opt", "cmc": 3})", "1|'Opt'|''|3.0|''|''|''|''|NULL|NULL"},
      {R"({"arena_id": 1, "name": "Opt", "colors": ["WU", "x"]})", "1|'Opt'|''|0.0|'WUx'|''|''|''|NULL|NULL"},
      {R"({"arena_id": 1, "name": "Opt", "image": null, "art_crop": null})", "1|'Opt'|''|0.0|''|''|''|''|NULL|NULL"},
      {R"({"arena_id": 1, "name": "Opt", "image": "https://example.com/o.jpg", "art_crop": ""})",
       "1|'Opt'|''|0.0|''|''|''|''|NULL|NULL"},
      {R"({"arena_id": 1, "name": "Opt", "extra": {"nested": [1, {"arena_id": "x"}]}})",
       "1|'Opt'|''|0.0|''|''|''|''|NULL|NULL"},
      {"  \t{\"arena_id\": 1, \"name\": \"Opt\"}  ", "1|'Opt'|''|0.0|''|''|''|''|NULL|NULL"},
      {R"({"arena_id": 4294967295, "name": "Max"})", "4294967295|'Max'|''|0.0|''|''|''|''|NULL|NULL"},
      // Lines that are not a card.
      {R"({"name": "Opt"})", ""},
      {R"({"arena_id": 1})", ""},
      {R"({"arena_id": 1, "name": null})", ""},
      {R"({"arena_id": 1, "name": "Opt", "mana_cost": null})", ""},
      {R"({"arena_id": 1, "name": "Opt", "cmc": "3"})", ""},
      {R"({"arena_id": 1, "name": "Opt", "colors": ["U", 2]})", ""},
      {R"({"arena_id": 1, "name": "Opt", "colors": "U"})", ""},
      {R"({"arena_id": 1, "name": "Opt", "image": 5})", ""},
      {R"({"arena_id": -1, "name": "Opt"})", ""},
      {R"({"arena_id": 4294967296, "name": "Opt"})", ""},
      {R"({"arena_id": 1.0, "name": "Opt"})", ""},
      {R"({"arena_id": "1", "name": "Opt"})", ""},
      {R"({"arena_id": 1, "name": "Opt", "name": "Opt"})", ""},
      {R"({"arena_id": 1, "name": "Opt"} x)", ""},
      {R"([{"arena_id": 1, "name": "Opt"}])", ""},
      {"{\"arena_id\": 1, \"name\": \"Opt\", \"extra\": " + std::string(100, '[') + std::string(100, ']') + "}", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto db = open_cache(dir);
    auto written = import_card_seed(db, write_seed(dir, c.line + "\n"));
    ASSERT_TRUE(written) << c.line << ": " << written.error();
    EXPECT_EQ(*written, c.row.empty() ? 0 : 1) << c.line;
    EXPECT_EQ(dump_cards(db), c.row.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.row}) << c.line;
  }
}

TEST(CardSeed, SkipsBadAndBlankLinesAndCountsTheRest) {
  TempDir dir;
  auto db = open_cache(dir);
  auto seed = write_seed(dir,
                         "{\"arena_id\": 1, \"name\": \"One\"}\r\n"
                         "\r\n"
                         "not json\n"
                         "   \n"
                         "{\"arena_id\": 2, \"name\": \"Two\"}\r\n"
                         "{\"arena_id\": 1, \"name\": \"One again\", \"cmc\": 2}");  // no line end
  EXPECT_EQ(import_card_seed(db, seed), 3);
  EXPECT_EQ(dump_cards(db), (std::vector<std::string>{"1|'One again'|''|2.0|''|''|''|''|NULL|NULL",
                                                      "2|'Two'|''|0.0|''|''|''|''|NULL|NULL"}));
}

// A card line padded with an ignored key to exactly `size` bytes.
std::string padded_line(uint32_t id, size_t size) {
  const std::string head = "{\"arena_id\": " + std::to_string(id) + ", \"name\": \"Padded\", \"pad\": \"";
  return head + std::string(size - head.size() - 2, 'x') + "\"}";
}

TEST(CardSeed, SkipsLinesTooLongToBeACard) {
  constexpr size_t kLimit = 1024 * 1024;
  TempDir dir;
  auto db = open_cache(dir);
  auto seed = write_seed(dir, padded_line(1, kLimit) + "\r\n" + padded_line(2, kLimit + 1) + "\n" +
                                  padded_line(3, 4 * kLimit) + "\n{\"arena_id\": 4, \"name\": \"Four\"}\n" +
                                  padded_line(5, kLimit + 1));  // the last line, without a line end
  EXPECT_EQ(import_card_seed(db, seed), 2);
  EXPECT_EQ(dump_cards(db), (std::vector<std::string>{"1|'Padded'|''|0.0|''|''|''|''|NULL|NULL",
                                                      "4|'Four'|''|0.0|''|''|''|''|NULL|NULL"}));
}

TEST(CardSeed, ReplacesWholeRows) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec("INSERT INTO cards VALUES (1, 'Opt', '{U}', 1, 'U', 'Instant', 'common', 'XLN', 'https://i', 'https://a')");
  EXPECT_EQ(import_card_seed(db, write_seed(dir, "{\"arena_id\": 1, \"name\": \"Opt\"}\n")), 1);
  EXPECT_EQ(dump_card(db, 1), "1|'Opt'|''|0.0|''|''|''|''|NULL|NULL");
}

TEST(CardSeed, UnreadableFileWritesNothing) {
  std::string lines;
  for (int id = 1; id <= 500; ++id) lines += "{\"arena_id\": " + std::to_string(id) + ", \"name\": \"Card\"}\n";
  const std::string good = gzip(lines);
  std::string bad_checksum = good;
  bad_checksum[good.size() - 8] ^= 0x01;
  struct Case {
    const char* what;
    std::string bytes;
    CardSeedBounds bounds = {};
    const char* said = "";
  };
  // A few kilobytes of gzip can unpack to millions of empty lines, which took the import
  // half a minute: the lines and the unpacked bytes are bounded.
  const Case cases[] = {
      {"not gzip", lines},
      {"cut in the compressed data", good.substr(0, good.size() / 2)},
      {"cut in the trailer", good.substr(0, good.size() - 2)},
      {"wrong checksum", bad_checksum},
      {"a line that is not UTF-8", gzip(lines + "{\"arena_id\": 9, \"name\": \"Bad \xff\"}\n")},
      {"more cards than lines allowed", good, {499, 1 << 20}, "has more than 499 lines"},
      {"empty lines beyond the bound", gzip(std::string(100'000, '\n')), {50'000, 1 << 20}, "more than 50000 lines"},
      {"unpacks beyond the bound", good, {1000, 4096}, "unpacks to more than 4096 bytes"},
      {"one line beyond the bound", gzip(std::string(1 << 20, ' ')), {1000, 65536}, "unpacks to more than 65536"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto db = open_cache(dir);
    db.exec("INSERT INTO cards VALUES (1, 'Kept', '{U}', 1, 'U', 'Instant', 'common', 'XLN', NULL, NULL)");
    const auto before = dump_cards(db);
    auto written = import_card_seed(db, dir.write(kCardSeedFileName, c.bytes), c.bounds);
    ASSERT_FALSE(written) << c.what;
    EXPECT_NE(written.error().find(c.said), std::string::npos) << c.what << ": " << written.error();
    EXPECT_EQ(dump_cards(db), before) << c.what;
  }
  {
    TempDir dir;
    auto db = open_cache(dir);
    EXPECT_EQ(import_card_seed(db, dir.write(kCardSeedFileName, good), {500, lines.size()}), 500);  // at the bounds
  }
  TempDir dir;
  auto db = open_cache(dir);
  EXPECT_FALSE(import_card_seed(db, dir / kCardSeedFileName));  // missing file
}

TEST(CardSeed, StorageErrorRollsBackTheWholeFile) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec("CREATE TRIGGER refuse BEFORE INSERT ON cards WHEN NEW.arena_id = 3 BEGIN SELECT RAISE(ABORT, 'no'); END;");
  std::string lines;
  for (int id = 1; id <= 5; ++id) lines += "{\"arena_id\": " + std::to_string(id) + ", \"name\": \"Card\"}\n";
  EXPECT_FALSE(import_card_seed(db, write_seed(dir, lines)));
  EXPECT_EQ(count_cached_cards(db), 0);
}

}  // namespace
}  // namespace quor::cards

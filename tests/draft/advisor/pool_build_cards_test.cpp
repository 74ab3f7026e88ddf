#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "draft/advisor/build_records.h"
#include "lci_pool_fixture.h"

namespace quor::draft::advisor {
namespace {

using testing::lci_card;
using testing::lci_facts;
using testing::LciCardCache;

TEST(BuildPoolCards, CacheRowsGiveIdentityCopiesAndClasses) {
  LciCardCache cache;
  uint32_t blast = cache.add(lci_card("Cosmium Blast"));
  uint32_t legend = cache.add(lci_card("Tarrian's Soulcleaver"));  // legendary equipment
  uint32_t anchorage = cache.add(lci_card("Restless Anchorage"));
  std::vector<uint32_t> pool = {blast, legend, blast, anchorage, blast};
  power::RatingSourceEntries catalog = {{blast, {.base_score = 37.5}}, {legend, {.base_score = 0.4}},
                                        {anchorage, {.base_score = 60.2}}};
  PoolCards cards = build_pool_cards(pool, cache.db(), {}, lci_facts(), catalog);

  ASSERT_EQ(cards.size(), 3u);
  const BuildCard& first = cards.at(blast);
  EXPECT_EQ(first.qty, 3u);
  EXPECT_EQ(first.name, "Cosmium Blast");
  EXPECT_EQ(first.colors, "W");
  EXPECT_EQ(first.mana_cost, "{1}{W}");
  EXPECT_EQ(first.cmc, 2.0f);
  EXPECT_EQ(first.score, 37.5);
  EXPECT_EQ(first.power, 38);
  EXPECT_FALSE(first.is_land || first.is_creature || first.is_equipment_or_aura || first.is_legendary);

  const BuildCard& equipment = cards.at(legend);
  EXPECT_TRUE(equipment.is_equipment_or_aura);
  EXPECT_TRUE(equipment.is_legendary);
  EXPECT_EQ(equipment.power, 1);

  const BuildCard& land = cards.at(anchorage);
  EXPECT_TRUE(land.is_land);
  EXPECT_EQ(land.power, 55);
  // A land's row has mana value 0; its review fact has none either.
  EXPECT_EQ(land.cmc, 0.0f);
}

TEST(BuildPoolCards, RatingsAndFactsFillWhatTheCacheLacks) {
  LciCardCache cache;
  RatingMap ratings;
  ratings[500] = Rating{.mtga_id = 500,
                        .name = "Get Lost",
                        .color = "W",
                        .url = "https://cards.scryfall.io/large/front/get-lost.jpg",
                        .types = {"Instant"}};
  ratings[501] = Rating{.mtga_id = 501,
                        .name = "Nameless",
                        .color = "G",
                        .url = "https://elsewhere.example/card.jpg",
                        .types = {"Legendary", "Creature"}};
  // A cached land creature without colours takes them from its rating.
  SQLite::Statement insert(cache.db(),
                           "INSERT INTO cards (arena_id, name, mana_cost, cmc, colors, type_line, rarity, set_code) "
                           "VALUES (502, 'Cavernous Maw', '', 0, '', 'Land Creature — Cave', 'uncommon', 'LCI')");
  insert.exec();
  ratings[502] = Rating{.mtga_id = 502, .name = "Cavernous Maw", .color = "R"};

  PoolCards cards = build_pool_cards(std::vector<uint32_t>{500, 501, 502, 999}, cache.db(), ratings, lci_facts(), {});

  const BuildCard& rated = cards.at(500);
  EXPECT_EQ(rated.name, "Get Lost");
  EXPECT_EQ(rated.colors, "W");
  EXPECT_EQ(rated.image, "https://cards.scryfall.io/large/front/get-lost.jpg");
  EXPECT_EQ(rated.mana_cost, "");
  EXPECT_EQ(rated.cmc, 2.0f);  // from the review fact
  EXPECT_EQ(rated.score, 1.0);
  EXPECT_EQ(rated.power, 1);

  const BuildCard& elsewhere = cards.at(501);
  EXPECT_EQ(elsewhere.image, std::nullopt);  // only card-image addresses become images
  EXPECT_TRUE(elsewhere.is_creature);
  EXPECT_TRUE(elsewhere.is_legendary);
  EXPECT_EQ(elsewhere.cmc, 0.0f);

  const BuildCard& maw = cards.at(502);
  EXPECT_EQ(maw.colors, "R");
  EXPECT_TRUE(maw.is_land);
  EXPECT_TRUE(maw.is_creature);
  EXPECT_EQ(maw.image, std::nullopt);

  const BuildCard& unknown = cards.at(999);
  EXPECT_EQ(unknown.name, "#999");
  EXPECT_EQ(unknown.colors, "");
  EXPECT_EQ(unknown.image, std::nullopt);
  EXPECT_EQ(unknown.cmc, 0.0f);
  EXPECT_FALSE(unknown.is_land || unknown.is_creature || unknown.is_equipment_or_aura || unknown.is_legendary);
  EXPECT_EQ(unknown.power, 1);
}

TEST(BuildPoolCards, ACacheErrorCountsAsAMissingRow) {
  LciCardCache cache;
  SQLite::Statement insert(cache.db(),
                           "INSERT INTO cards (arena_id, name, mana_cost, cmc, colors, type_line, rarity, set_code) "
                           "VALUES (7, X'FF00', '', 'not a number', '', '', '', '')");
  insert.exec();
  RatingMap ratings = {{7, Rating{.mtga_id = 7, .name = "Rated"}}};
  PoolCards cards = build_pool_cards(std::vector<uint32_t>{7}, cache.db(), ratings, {}, {});
  EXPECT_EQ(cards.at(7).name, "Rated");
}

}  // namespace
}  // namespace quor::draft::advisor

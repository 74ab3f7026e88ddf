#include "draft/advisor/pack_ranking.h"

#include <gtest/gtest.h>

#include <limits>

#include "advisor_test_data.h"
#include "draft/ratings/grade_scales.h"

namespace quor::draft::advisor {
namespace {

using testing::lci_ratings;

std::vector<std::string> repeated(std::string color, std::size_t count) { return std::vector<std::string>(count, color); }

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(PackRanking, ColourSignalTable) {
  struct Case {
    std::vector<std::string> seen;
    std::map<char, double> signals;
  };
  const Case cases[] = {
      {repeated("W", 19), {}},
      {repeated("W", 20), {{'W', 1.5}, {'U', -1.2}, {'B', -1.2}, {'R', -1.2}, {'G', -1.2}}},
      // 12 of 40 blue: d = 10; 4 of 40 black: d = -10; 8 of 40: no entry.
      {joined({repeated("U", 12), repeated("B", 4), repeated("W", 8), repeated("R", 8), repeated("G", 8)}),
       {{'U', 1.2}, {'B', -1.0}}},
      // "WU" and "WWU" add half to each; lower-case entries count in N only.
      {joined({repeated("WU", 10), repeated("WWU", 10), repeated("rg", 20)}),
       {{'W', 0.6}, {'U', 0.6}, {'B', -1.2}, {'R', -1.2}, {'G', -1.2}}},
  };
  for (const Case& c : cases) {
    const auto signals = color_signal_table(c.seen);
    ASSERT_EQ(signals.size(), c.signals.size()) << c.seen.size();
    for (const auto& [letter, value] : c.signals) EXPECT_NEAR(signals.at(letter), value, 1e-9) << letter;
  }
}

Rating card(uint32_t id, std::string rarity, std::optional<double> win_rate = std::nullopt) {
  Rating rating;
  rating.mtga_id = id;
  rating.name = "Card " + std::to_string(id);
  rating.rarity = std::move(rarity);
  rating.ever_drawn_win_rate = win_rate;
  rating.ever_drawn_game_count = 1000;
  return rating;
}

TEST(PackRanking, DisplayOrderFollowsRarityThenId) {
  const RatingMap ratings = {{50, card(50, "common")}, {90, card(90, "rare")}, {70, card(70, "mythic")},
                             {10, card(10, "common")}, {30, card(30, "special")}, {20, card(20, "mythic rare")}};
  struct Case {
    std::vector<uint32_t> pack;
    std::vector<uint64_t> display_by_pack_position;
  };
  const Case cases[] = {
      {{50, 90, 70, 10}, {3, 1, 0, 2}},
      {{30, 50, 20, 30, 999}, {2, 1, 0, 3, 4}},  // other rarities after the commons; copies keep pack order
      {{}, {}},
  };
  for (const Case& c : cases) {
    const auto ranked = rank_pack_cards(c.pack, {}, ratings, {}, {});
    ASSERT_EQ(ranked.size(), c.pack.size());
    std::vector<uint64_t> display(c.pack.size());
    for (const PackCard& ranked_card : ranked) display[ranked_card.pack_index] = ranked_card.display_index;
    EXPECT_EQ(display, c.display_by_pack_position);
  }
}

TEST(PackRanking, RealPackRanksBestFirstAndKeepsOnScreenOrder) {
  const RatingMap& ratings = lci_ratings();
  // Fifteen real LCI cards shaped like a pack (a mythic, three uncommons, eleven commons),
  // in a shuffled message order.
  const std::vector<uint32_t> pack = {87211, 87148, 87331, 87282, 87249, 87243, 87138,
                                      87196, 87299, 87241, 87259, 87264, 87280, 87172, 87202};
  const auto ranked = rank_pack_cards(pack, {}, ratings, {}, {});
  ASSERT_EQ(ranked.size(), 15u);
  for (std::size_t i = 1; i < ranked.size(); ++i) EXPECT_GE(ranked[i - 1].score, ranked[i].score);
  EXPECT_EQ(ranked.front().arena_id, 87282u);  // the set's best GIH win rate

  std::vector<std::pair<uint8_t, uint32_t>> on_screen(15);
  for (const PackCard& c : ranked) {
    on_screen.at(c.display_index) = {ratings::parse_rarity(c.rarity), c.arena_id};
    EXPECT_EQ(pack.at(c.pack_index), c.arena_id);
  }
  EXPECT_TRUE(std::is_sorted(on_screen.begin(), on_screen.end()));
}

TEST(PackRanking, EqualAndNaNScores) {
  // Unrated commons all score 50: pack order stays.
  const auto equal = rank_pack_cards({5, 3, 9, 1}, {}, {}, {}, {});
  std::vector<uint32_t> ids;
  for (const PackCard& c : equal) ids.push_back(c.arena_id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{5, 3, 9, 1}));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<PackCard> cards(6);
  const double scores[] = {nan, 2.0, nan, 3.0, 2.0, -1.0};
  for (uint32_t i = 0; i < 6; ++i) {
    cards[i].arena_id = i;
    cards[i].score = scores[i];
  }
  sort_pack_cards_by_score(cards);
  ids.clear();
  for (const PackCard& c : cards) ids.push_back(c.arena_id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 1, 4, 5, 0, 2}));
  sort_pack_cards_by_score(cards);
  std::vector<uint32_t> again;
  for (const PackCard& c : cards) again.push_back(c.arena_id);
  EXPECT_EQ(again, ids);
}

TEST(PackRanking, SetFiguresCoverTheWholeSet) {
  EXPECT_EQ(gih_prior({}), 0.5);
  EXPECT_TRUE(shrunk_gih_population({}, 0.5).empty());
  const RatingMap ratings = {{1, card(1, "common", 0.5)}, {2, card(2, "common", 0.6)}, {3, card(3, "common", 0.0)},
                             {4, card(4, "common")}};
  EXPECT_NEAR(gih_prior(ratings), 0.55, 1e-12);
  const auto population = shrunk_gih_population(ratings, 0.55);
  ASSERT_EQ(population.size(), 2u);
  EXPECT_NEAR(population[0], (0.55 * 300 + 0.5 * 1000) / 1300 * 100, 1e-9);
  EXPECT_LT(population[0], population[1]);
}

}  // namespace
}  // namespace quor::draft::advisor

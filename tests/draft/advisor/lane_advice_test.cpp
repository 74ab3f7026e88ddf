#include "draft/advisor/lane_advice.h"

#include <gtest/gtest.h>

namespace quor::draft::advisor {
namespace {

Rating colored(uint32_t id, std::string color) {
  Rating rating;
  rating.mtga_id = id;
  rating.name = "Card " + std::to_string(id);
  rating.color = std::move(color);
  return rating;
}

RatingMap ratings_of(std::initializer_list<std::pair<uint32_t, std::string>> cards) {
  RatingMap ratings;
  for (const auto& [id, color] : cards) ratings.emplace(id, colored(id, color));
  return ratings;
}

TEST(LaneAdvice, LaneAndAdviceFollowCountsAndPoolSize) {
  // 1-3 W, 4-8 U, 9-10 B, 11 colourless, 12 "WU", 13 lower-case "wu".
  const RatingMap ratings = ratings_of({{1, "W"}, {2, "W"}, {3, "W"}, {4, "U"}, {5, "U"}, {6, "U"}, {7, "U"},
                                        {8, "U"}, {9, "B"}, {10, "B"}, {11, ""}, {12, "WU"}, {13, "wu"}});
  struct Case {
    std::vector<uint32_t> pool;
    std::string lane;
    std::string advice;
  };
  const Case cases[] = {
      {{}, "", "Stay open \u2014 the first picks should maximize card quality."},
      {{1, 4}, "UW", "Stay open \u2014 the first picks should maximize card quality."},
      {{1, 1, 1, 1}, "W", "Leaning W; keep a second color flexible."},
      {{11, 11, 99, 13, 11}, "", "Still open \u2014 colorless cards do not define a lane."},
      {{11, 11, 11, 11, 11, 11, 99}, "", "Flexible pool \u2014 prioritize raw card quality."},
      // W three times, U five times: most counted first.
      {{1, 2, 3, 4, 5, 6, 7, 8}, "UW", "Building toward UW; fit now matters more."},
      // Ties by character code: B before U before W.
      {{1, 2, 4, 5, 9, 10}, "BU", "Leaning BU; keep a second color flexible."},
      // A two-colour card counts for both; unrated entries count as picks only.
      {{12, 12, 9, 99}, "UW", "Leaning UW; keep a second color flexible."},
  };
  for (const Case& c : cases) {
    const LaneAdvice advice = lane_advice(c.pool, ratings);
    EXPECT_EQ(advice.lane, c.lane) << c.pool.size();
    EXPECT_EQ(advice.advice, c.advice) << c.pool.size();
    EXPECT_EQ(advice.picks, c.pool.size());
  }
}

TEST(ColorStrengths, SplitsPowerAcrossTheCardsColours) {
  const RatingMap ratings = ratings_of({{1, "WU"}, {2, "WWU"}, {3, "B"}, {4, ""}, {5, "R"}});
  const std::unordered_map<uint32_t, double> power = {{1, 40.0}, {2, 40.0}, {3, 10.0}, {4, 30.0}};

  const auto one = color_strengths({1}, ratings, power);
  ASSERT_EQ(one.size(), 5u);
  EXPECT_EQ(one[0], (ColorPower{"W", 20.0, 40.0, 0.5, 50.0}));
  EXPECT_EQ(one[1], (ColorPower{"U", 20.0, 40.0, 0.5, 50.0}));
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(one[i], (ColorPower{std::string(1, "WUBRG"[i]), 0, 0, 0, 0}));

  // Repeated letters count once; no power value (5), no colour (4), no rating (9) add nothing.
  const auto mixed = color_strengths({2, 3, 3, 4, 5, 9}, ratings, power);
  // W 20, U 20, B 20: a third of the pool's power each.
  EXPECT_EQ(mixed[0].total_power, 20.0);
  EXPECT_EQ(mixed[0].card_count, 0.5);
  EXPECT_DOUBLE_EQ(mixed[0].share_pct, 100.0 / 3.0);
  EXPECT_EQ(mixed[2].total_power, 20.0);
  EXPECT_EQ(mixed[2].average_power, 10.0);
  EXPECT_EQ(mixed[2].card_count, 2.0);
  EXPECT_DOUBLE_EQ(mixed[2].share_pct, 100.0 / 3.0);
  EXPECT_EQ(mixed[3], (ColorPower{"R", 0, 0, 0, 0}));

  for (const ColorPower& color : color_strengths({}, ratings, power)) EXPECT_EQ(color.share_pct, 0.0);
}

TEST(ParseEventFormat, FormatFromFirstPieceAndSetCodeFromSecond) {
  const std::pair<std::string_view, EventInfo> cases[] = {
      {"PremierDraft_LCI_20231114", {"LCI", "PremierDraft"}},
      {"Draft_LCI", {"LCI", "PremierDraft"}},
      {"CompDraft_woe", {"woe", "PremierDraft"}},
      {"QuickDraft_WOE", {"WOE", "QuickDraft"}},
      {"TraditionalDraft_MKM_1", {"MKM", "TradDraft"}},
      {"TradSealed_MKM_x", {"MKM", "Sealed"}},
      {"Sealed_Anthology", {"", "Sealed"}},
      {"Ladder", {"", "Ladder"}},
      {"premierdraft_LCI", {"LCI", "premierdraft"}},
      {"PremierDraft_LCI2024", {"", "PremierDraft"}},
      {"PremierDraft_LC", {"", "PremierDraft"}},
      {"PremierDraft_ABCDE", {"ABCDE", "PremierDraft"}},
      {"__QuickDraft__OTJ_", {"OTJ", "QuickDraft"}},
      {"", {"", "Unknown"}},
      {"___", {"", "Unknown"}},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(parse_event_format(name), expected) << name;
}

TEST(CardKind, FirstMatchingWordDecides) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"Artifact", "Land"}, "land"},
      {{"Enchantment", "Creature"}, "creature"},
      {{"Kindred", "Sorcery"}, "spell"},
      {{"INSTANT"}, "spell"},
      {{"Artifact"}, "artifact"},
      {{"Enchantment"}, "enchantment"},
      {{"Legendary", "Planeswalker"}, "planeswalker"},
      {{"Battle"}, "card"},
      {{}, "card"},
      {{"Wasteland Scout"}, "card"},                // land and creature are whole type words
      {{"Creature - Land Spirit"}, "creature"},     // not subtypes
  };
  for (const auto& [types, kind] : cases) EXPECT_EQ(card_kind_from_types(types), kind);
}

TEST(ColorLetters, OnlyUpperCaseColourLettersInOrder) {
  EXPECT_EQ(color_letters("{1}{W}{W}"), (std::vector<char>{'W', 'W'}));
  EXPECT_EQ(color_letters("GxRuB"), (std::vector<char>{'G', 'R', 'B'}));
  EXPECT_TRUE(color_letters("wu").empty());
}

}  // namespace
}  // namespace quor::draft::advisor

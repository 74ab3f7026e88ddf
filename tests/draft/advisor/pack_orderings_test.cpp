#include "draft/advisor/pack_orderings.h"

#include <gtest/gtest.h>

#include <limits>

namespace quor::draft::advisor {
namespace {

TEST(PackOrderings, SimulatorRatingsByIdSoTheLowestIdOfANameComesFirst) {
  const Rating a{.mtga_id = 70003, .name = "Twin"};
  const Rating b{.mtga_id = 70001, .name = "Twin"};
  const Rating c{.mtga_id = 70002, .name = "twin"};
  std::vector<const Rating*> ratings = {&a, &c, &b};
  sort_ratings_for_simulator(ratings);
  EXPECT_EQ(ratings, (std::vector<const Rating*>{&b, &c, &a}));
}

TEST(PackOrderings, SynergyTagsByCountKeepingTies) {
  std::vector<SynergyTagCount> tags = {{"amass", 3}, {"landfall", 5}, {"tokens", 3}, {"descend", 7}};
  sort_synergy_tags(tags);
  EXPECT_EQ(tags, (std::vector<SynergyTagCount>{{"descend", 7}, {"landfall", 5}, {"amass", 3}, {"tokens", 3}}));
  std::vector<SynergyTagCount> empty;
  sort_synergy_tags(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(PackOrderings, ColourSignalsByStrengthNaNLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<ColorSignalEntry> signals = {{2.5, 'W', 3}, {nan, 'U', 1}, {4.0, 'B', 2}, {-1.0, 'G', 4}, {2.5, 'R', 1}};
  sort_color_signals(signals);
  std::string order;
  for (const ColorSignalEntry& signal : signals) order += signal.color;
  EXPECT_EQ(order, "BWRGU");
}

}  // namespace
}  // namespace quor::draft::advisor

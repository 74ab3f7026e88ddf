#include "log/rank_line.h"

#include <gtest/gtest.h>

#include <string>

#include "log_test_data.h"

namespace quor::log {
namespace {

const std::string kLimitedGold =
    R"("limitedSeasonOrdinal":91,"limitedClass":"Gold","limitedLevel":2,"limitedStep":3,"limitedMatchesWon":10,"limitedMatchesLost":4,"limitedMatchesDrawn":1)";

std::string rank_line(const std::string& constructed, const std::string& limited = kLimitedGold) {
  return "[UnityCrossThreadLogger]<== Rank_GetCombinedRankInfo {" + constructed + "," + limited + "}";
}

TEST(HandleRankLine, ReadsBothRanks) {
  auto update = handle_rank_line(rank_line(
      R"("constructedSeasonOrdinal":91,"constructedClass":"Platinum","constructedLevel":4,"constructedStep":3,"constructedMatchesWon":61,"constructedMatchesLost":52)"));
  ASSERT_TRUE(update);
  EXPECT_EQ(update->constructed, (RankRecord{91, "Platinum", 4, 3, 61, 52, 0}));
  EXPECT_EQ(update->limited, (RankRecord{91, "Gold", 2, 3, 10, 4, 1}));
}

TEST(HandleRankLine, CountsDefaultToZeroButSeasonAndClassAreRequired) {
  struct Case {
    std::string constructed;
    std::optional<RankRecord> expected;
  };
  const Case cases[] = {
      {R"("constructedSeasonOrdinal":91,"constructedClass":"Gold","constructedLevel":2.5,"constructedStep":-1,"constructedMatchesWon":"3","constructedMatchesDrawn":null)",
       RankRecord{91, "Gold", 0, 0, 0, 0, 0}},
      {R"("constructedSeasonOrdinal":4294967387,"constructedClass":"Gold")", RankRecord{91, "Gold", 0, 0, 0, 0, 0}},
      {R"("constructedSeasonOrdinal":91,"constructedClass":null)", std::nullopt},
      {R"("constructedSeasonOrdinal":"91","constructedClass":"Gold")", std::nullopt},
      {R"("constructedSeasonOrdinal":-1,"constructedClass":"Gold")", std::nullopt},
      {R"("constructedSeasonOrdinal":91,"nested":{"constructedClass":"Gold"})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto update = handle_rank_line(rank_line(c.constructed));
    EXPECT_EQ(update ? std::optional<RankRecord>(update->constructed) : std::nullopt, c.expected) << c.constructed;
  }
  // A limited rank without its class spoils the whole line.
  EXPECT_FALSE(handle_rank_line(rank_line(R"("constructedSeasonOrdinal":91,"constructedClass":"Gold")",
                                          R"("limitedSeasonOrdinal":91,"limitedClass":null)")));
}

TEST(HandleRankLine, NeedsBothQuotedSeasonKeys) {
  EXPECT_FALSE(handle_rank_line(R"({"constructedSeasonOrdinal":91,"constructedClass":"Gold"})"));
  EXPECT_FALSE(handle_rank_line("constructedSeasonOrdinal limitedSeasonOrdinal"));
  EXPECT_FALSE(handle_rank_line(R"("constructedSeasonOrdinal" "limitedSeasonOrdinal" {"a":)"));
}

// The rank line of a real log leaves out the limited rank's class (and other members
// at their defaults), so it gives no update.
TEST(HandleRankLine, RealRankLineWithoutLimitedClass) {
  std::string log = testing::read_gzip_test_file("mega-strange-game.log.gz");
  int rank_lines = 0;
  for (std::string_view line : testing::split_lines(log)) {
    if (line.find("\"constructedSeasonOrdinal\"") == std::string_view::npos) continue;
    ++rank_lines;
    EXPECT_EQ(line.find("limitedClass"), std::string_view::npos);
    EXPECT_FALSE(handle_rank_line(line));
  }
  EXPECT_EQ(rank_lines, 1);
}

}  // namespace
}  // namespace quor::log

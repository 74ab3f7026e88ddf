/*
 * Checks the conversions that put letter grades, grade points, win rates and rarities on common
 * scales, mostly through tables of inputs and expected results. A letter grade becomes points,
 * points become a win rate between 43 and 66, and a supplemental rating yields points from its
 * score or, failing that, its grade. Input that cannot be read gives an empty result, the lowest
 * win rate or the last rank.
 */
#include "draft/ratings/grade_scales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "draft/ratings/supplemental_pack.h"
#include "draft/ratings/supplemental_loading.h"

namespace quor::draft::ratings {
namespace {

TEST(GradeScales, LetterGradesToPoints) {
  struct Case {
    std::string grade;
    std::optional<double> points;
  };
  // White space around a grade is trimmed, Unicode spaces included, and letter case is ignored,
  // but a space inside ("B +") is refused. F takes no sign.
  const Case cases[] = {
      {" a- ", 4.4}, {"C", 3.0}, {"F", 1.0}, {"A+\n", 5.0}, {"\u00A0b+\u3000", 4.1}, {"D-", 1.8},
      {"E", std::nullopt}, {"F+", std::nullopt}, {"F-", std::nullopt}, {"A++", std::nullopt},
      {"B +", std::nullopt}, {"B+?", std::nullopt}, {"", std::nullopt}, {"\u00C1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(letter_grade_points(c.grade), c.points) << c.grade;
}

TEST(GradeScales, PointsToWinRateFollowsTheCurve) {
  struct Case {
    double points;
    double win_rate;
  };
  // Between curve points the rate is interpolated: 4.85 gives 63.5, halfway between 61.0 for an A
  // and 66.0 at 5.0. Outside 1.0 to 5.0 it stays at the end values.
  const Case cases[] = {
      {0.0, 43.0}, {1.0, 43.0}, {1.4, 44.5}, {2.0, 47.0}, {4.0, 56.5}, {5.0, 66.0}, {7.0, 66.0},
      {3.8, 55.5}, {4.85, 63.5},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(grade_points_to_win_rate(c.points), c.win_rate) << c.points;
  EXPECT_EQ(grade_points_to_win_rate(std::numeric_limits<double>::quiet_NaN()), 43.0);
  // Every letter grade lands exactly on a curve point.
  EXPECT_EQ(grade_points_to_win_rate(*letter_grade_points("B-")), 54.0);
  EXPECT_EQ(grade_points_to_win_rate(*letter_grade_points("A")), 61.0);
}

TEST(GradeScales, RarityRanks) {
  struct Case {
    std::string rarity;
    int rank;
  };
  const Case cases[] = {
      {"MYTHIC RARE", 0}, {"mythic", 0}, {" RARE ", 1}, {"Uncommon", 2}, {"common", 3},
      {"special", 4},     {"mythic  rare", 4}, {"", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_rarity(c.rarity), c.rank) << c.rarity;
}

TEST(GradeScales, SupplementalPointsPreferAUsableScore) {
  struct Case {
    std::optional<double> score;
    std::optional<std::string> grade;
    std::optional<double> points;
  };
  // A score of 5.5, -1.0 or NaN is unusable, so the grade decides if there is one: 5.5 with a B
  // gives 3.8. Zero is a real score.
  const Case cases[] = {
      {4.2, "C", 4.2},
      {5.5, "B", 3.8},
      {-1.0, std::nullopt, std::nullopt},
      {std::nullopt, "b+", 4.1},
      {0.0, std::nullopt, 0.0},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), "F", 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(supplemental_rating_points(SupplementalRating{"Card", c.score, c.grade, std::nullopt}), c.points);
    EXPECT_EQ(supplemental_rating_points(SupplementalRatingEntry{"Source", c.score, "Card", c.grade, "note"}), c.points);
  }
}

TEST(GradeScales, NotesJoinPartsOrAreAbsent) {
  EXPECT_EQ(join_rating_note({}), std::nullopt);
  EXPECT_EQ(join_rating_note({"best in UB"}), "best in UB");
  EXPECT_EQ(join_rating_note({"best in UB", "build-around"}), "best in UB \u00B7 build-around");
}

}  // namespace
}  // namespace quor::draft::ratings

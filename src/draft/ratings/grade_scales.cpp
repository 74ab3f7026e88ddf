#include "draft/ratings/grade_scales.h"

#include <array>
#include <cmath>
#include <utility>

#include "draft/ratings/supplemental_loading.h"
#include "draft/ratings/supplemental_pack.h"
#include "util/ascii_text.h"
#include "util/unicode.h"

namespace quor::draft::ratings {
namespace {

constexpr std::array<std::pair<std::string_view, double>, 13> kLetterGrades = {{
    {"A+", 5.0}, {"A", 4.7}, {"A-", 4.4}, {"B+", 4.1}, {"B", 3.8}, {"B-", 3.5}, {"C+", 3.2},
    {"C", 3.0}, {"C-", 2.7}, {"D+", 2.4}, {"D", 2.1}, {"D-", 1.8}, {"F", 1.0},
}};

// (grade points, win rate in per cent); the first coordinates are the letter grades' points.
constexpr std::array<std::pair<double, double>, 13> kWinRateCurve = {{
    {1.0, 43.0}, {1.8, 46.0}, {2.1, 47.5}, {2.4, 49.0}, {2.7, 50.0}, {3.0, 51.5}, {3.2, 52.5},
    {3.5, 54.0}, {3.8, 55.5}, {4.1, 57.0}, {4.4, 58.5}, {4.7, 61.0}, {5.0, 66.0},
}};

}  // namespace

std::optional<double> letter_grade_points(std::string_view grade) {
  const std::string key = util::to_upper_ascii(util::trim_white_space(grade));
  for (const auto& [letter, points] : kLetterGrades) {
    if (letter == key) return points;
  }
  return std::nullopt;
}

double grade_points_to_win_rate(double points) {
  if (points < 1.0) points = 1.0;
  if (points > 5.0) points = 5.0;
  // NaN fails every comparison, so it falls through to the floor here.
  if (!(points > 1.0)) return kWinRateCurve.front().second;
  for (std::size_t i = 1; i < kWinRateCurve.size(); ++i) {
    const auto [x1, y1] = kWinRateCurve[i];
    if (points <= x1) {
      const auto [x0, y0] = kWinRateCurve[i - 1];
      return ((points - x0) * (y1 - y0)) / (x1 - x0) + y0;
    }
  }
  return kWinRateCurve.back().second;
}

std::uint8_t parse_rarity(std::string_view rarity) {
  const std::string word = util::to_lower_ascii(util::trim_white_space(rarity));
  if (word == "mythic" || word == "mythic rare") return 0;
  if (word == "rare") return 1;
  if (word == "uncommon") return 2;
  if (word == "common") return 3;
  return 4;
}

namespace {
std::optional<double> rating_points(const std::optional<double>& score, const std::optional<std::string>& grade) {
  if (score && *score >= 0.0 && *score <= 5.0) return *score;
  if (grade) return letter_grade_points(*grade);
  return std::nullopt;
}
}  // namespace

std::optional<double> supplemental_rating_points(const SupplementalRating& rating) {
  return rating_points(rating.score, rating.grade);
}

std::optional<double> supplemental_rating_points(const SupplementalRatingEntry& entry) {
  return rating_points(entry.score, entry.grade);
}

std::optional<std::string> join_rating_note(const std::vector<std::string>& parts) {
  if (parts.empty()) return std::nullopt;
  std::string note = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) {
    note += kNoteSeparator;
    note += parts[i];
  }
  return note;
}

}  // namespace quor::draft::ratings

#include "draft/advisor/build_orderings.h"

#include <algorithm>
#include <cmath>
#include <compare>

namespace quor::draft::advisor {
namespace {

// Orders two scores highest first, with every NaN after every number and NaNs equal to
// each other; a strict weak order, unlike the plain comparison operators on doubles.
std::weak_ordering highest_first(double a, double b) {
  bool a_nan = std::isnan(a);
  bool b_nan = std::isnan(b);
  if (a_nan || b_nan) {
    if (a_nan && b_nan) return std::weak_ordering::equivalent;
    return a_nan ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  if (a > b) return std::weak_ordering::less;
  if (a < b) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

}  // namespace

bool build_candidate_before(const BuildCandidate& a, const BuildCandidate& b) {
  if (auto order = highest_first(a.build_score, b.build_score); order != 0) return order < 0;
  if (a.on_color_spells != b.on_color_spells) return a.on_color_spells > b.on_color_spells;
  return a.colors.size() < b.colors.size();
}

void sort_build_candidates(std::span<BuildCandidate> candidates) {
  std::ranges::stable_sort(candidates, build_candidate_before);
}

bool cut_card_before(const BuildCard& a, const BuildCard& b) {
  if (auto order = highest_first(a.score, b.score); order != 0) return order < 0;
  return a.name < b.name;
}

void sort_cut_cards(std::span<BuildCard> cards) { std::ranges::stable_sort(cards, cut_card_before); }

}  // namespace quor::draft::advisor

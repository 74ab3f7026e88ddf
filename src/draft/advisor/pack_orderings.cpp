#include "draft/advisor/pack_orderings.h"

#include <algorithm>
#include <cmath>

namespace quor::draft::advisor {

void sort_ratings_for_simulator(std::vector<const Rating*>& ratings) {
  std::stable_sort(ratings.begin(), ratings.end(),
                   [](const Rating* a, const Rating* b) { return a->mtga_id < b->mtga_id; });
}

void sort_synergy_tags(std::vector<SynergyTagCount>& tags) {
  std::stable_sort(tags.begin(), tags.end(),
                   [](const SynergyTagCount& a, const SynergyTagCount& b) { return a.count > b.count; });
}

void sort_color_signals(std::vector<ColorSignalEntry>& signals) {
  // A NaN compares false with everything, which a sort cannot order; it goes last.
  std::stable_sort(signals.begin(), signals.end(), [](const ColorSignalEntry& a, const ColorSignalEntry& b) {
    const bool a_nan = std::isnan(a.strength);
    const bool b_nan = std::isnan(b.strength);
    if (a_nan || b_nan) return !a_nan && b_nan;
    return a.strength > b.strength;
  });
}

}  // namespace quor::draft::advisor

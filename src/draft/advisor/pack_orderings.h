#pragma once

// Orderings of the lists the pack recommendations and the practice draft's start walk:
// each is a stable sort by one key, so equal keys keep their input order.

#include <cstdint>
#include <string>
#include <vector>

#include "draft/advisor/build_support.h"
#include "records/rating.h"

namespace quor::draft::advisor {

// Ratings by Arena id, ascending. The practice draft walks them in this order and keeps
// the first rating of each name, so the lowest id of a name wins.
void sort_ratings_for_simulator(std::vector<const Rating*>& ratings);

// By count, highest first.
void sort_synergy_tags(std::vector<SynergyTagCount>& tags);

// One colour's signal entry of a live pack.
struct ColorSignalEntry {
  double strength = 0.0;
  char color = 'W';
  uint32_t cards = 0;  // cards that contributed

  bool operator==(const ColorSignalEntry&) const = default;
};

// By strength, highest first; a NaN strength goes after every number.
void sort_color_signals(std::vector<ColorSignalEntry>& signals);

}  // namespace quor::draft::advisor

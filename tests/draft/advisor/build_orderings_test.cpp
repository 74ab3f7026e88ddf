#include "draft/advisor/build_orderings.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quor::draft::advisor {
namespace {

using ::testing::ElementsAre;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A candidate labelled through its archetype, so the order can be read back; `spells` are
// the spells its colours cast, and every deck is filled to 23.
BuildCandidate candidate(std::string label, double score, uint32_t spells, std::string colors) {
  BuildCandidate out;
  out.archetype = std::move(label);
  out.build_score = score;
  out.spell_count = 23;
  out.on_color_spells = spells;
  out.colors = std::move(colors);
  return out;
}

std::vector<std::string> labels(const std::vector<BuildCandidate>& candidates) {
  std::vector<std::string> out;
  for (const BuildCandidate& c : candidates) out.push_back(c.archetype);
  return out;
}

TEST(SortBuildCandidates, ScoreThenSpellsThenFewerColoursThenProductionOrder) {
  std::vector<BuildCandidate> candidates = {
      candidate("three colours", 50.0, 23, "BUW"), candidate("two colours", 50.0, 23, "UW"),
      candidate("more spells, lower score", 40.0, 23, "B"), candidate("fewer spells", 50.0, 22, "U"),
      candidate("NaN, 23 spells", kNaN, 23, "W"), candidate("NaN, 20 spells", kNaN, 20, "G"),
      candidate("NaN, 23 spells again", kNaN, 23, "W"), candidate("same as two colours", 50.0, 23, "BW"),
      candidate("best", 60.0, 10, "RUW"),
  };
  sort_build_candidates(candidates);
  EXPECT_THAT(labels(candidates),
              ElementsAre("best", "two colours", "same as two colours", "three colours", "fewer spells",
                          "more spells, lower score", "NaN, 23 spells", "NaN, 23 spells again", "NaN, 20 spells"));
}

TEST(SortBuildCandidates, ALongListAndItsPrefixAgree) {
  std::vector<BuildCandidate> candidates;
  for (int i = 0; i < 25; ++i) {
    double score = i % 7 == 3 ? kNaN : static_cast<double>((i * 37) % 5);
    candidates.push_back(candidate(std::to_string(i), score, 20 + static_cast<uint32_t>(i % 3),
                                   std::string(static_cast<std::size_t>(1 + i % 2), 'W')));
  }
  std::vector<BuildCandidate> prefix(candidates.begin(), candidates.begin() + 20);
  sort_build_candidates(candidates);
  sort_build_candidates(prefix);
  std::vector<std::string> common;
  for (const std::string& label : labels(candidates)) {
    if (std::stoi(label) < 20) common.push_back(label);
  }
  EXPECT_EQ(common, labels(prefix));
}

TEST(SortCutCards, ScoreThenNameBytes) {
  std::vector<BuildCard> cuts = {
      {.arena_id = 1, .name = "beta", .score = 10.0},   {.arena_id = 2, .name = "Beta", .score = 10.0},
      {.arena_id = 3, .name = "Bet", .score = 10.0},    {.arena_id = 4, .name = "Zed", .score = 30.0},
      {.arena_id = 5, .name = "Alpha", .score = kNaN},  {.arena_id = 6, .name = "Bet", .score = 10.0},
      {.arena_id = 7, .name = "\xC3\x89tude", .score = 10.0},  // "Étude": a byte above every ASCII letter
      {.arena_id = 8, .name = "Aaron", .score = kNaN},
  };
  sort_cut_cards(cuts);
  std::vector<uint32_t> ids;
  for (const BuildCard& card : cuts) ids.push_back(card.arena_id);
  EXPECT_THAT(ids, ElementsAre(4, 3, 6, 2, 1, 7, 8, 5));
}

}  // namespace
}  // namespace quor::draft::advisor

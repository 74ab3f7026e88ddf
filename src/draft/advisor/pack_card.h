#pragma once

// The records that the pack ranking passes between its pieces: one ranked card of a
// pack, one supplemental source's score of it, what a caller lends to a ranking, and
// one colour's share of a pool's power. They carry no behaviour of their own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "draft/power/power_catalog.h"
#include "records/rating.h"

namespace quor::draft::advisor {

// One card's catalog power rating: `base_score` is its power on the 1-55 scale.
using PowerRatingEntry = power::RatingSourceEntry;
// Arena id to power rating, as `ratings::catalog_rating_map` builds it.
using PowerRatings = power::RatingSourceEntries;
// Arena id to a card's mana value and creature flag.
using CardAttrsMap = std::unordered_map<uint32_t, CardAttrs>;

// One supplemental source's score of a card (0-5 scale): the mean of that source's values.
struct SourceScore {
  std::string source;
  double score = 0.0;

  bool operator==(const SourceScore&) const = default;
};

// How a pack card's colours sit with the pool's lane. Rules read this; `color_fit_text`
// (lane_advice.h) makes the words shown from it.
enum class ColorFit : uint8_t {
  flexible,   // too early in the draft to tell, or an unrated card without colours
  colorless,  // a rated card without colours: fits any lane
  on_color,   // every colour within the lane
  partial,    // some colours within the lane, some outside
  off_color,  // no colour within the lane
};

// One card of a ranked pack. `score` and `base_score` are on the 1-55 power scale when
// the card has a power rating and on the scale of a win rate in percent otherwise.
struct PackCard {
  uint32_t arena_id = 0;
  uint64_t pack_index = 0;     // position in the pack as received
  uint64_t display_index = 0;  // position in the game's on-screen order of the pack
  std::string name;
  std::string color;
  std::string rarity;
  std::optional<std::string> image;
  std::optional<double> gih_wr;  // games-in-hand win rate, a fraction
  std::optional<double> iwd;     // improvement when drawn
  std::optional<double> alsa;    // average pick last seen
  double score = 0.0;
  double base_score = 0.0;
  double fit_delta = 0.0;  // score - base_score; code that changes score sets it again
  uint8_t power = 1;       // 1-55
  std::optional<double> intrinsic_power;
  std::string grade;
  std::string confidence;
  std::string evidence_source;
  power::RatingScale evidence_scale = power::RatingScale::power;  // the scale of the evidence's score
  bool evidence_observed = false;
  bool evidence_proxy = false;
  std::string review;
  ColorFit fit = ColorFit::flexible;
  std::string color_fit;  // the words of `fit` against the lane, as shown
  std::string role;
  std::vector<std::string> mechanics;
  std::optional<double> consensus_score;
  std::vector<SourceScore> source_scores;
  std::vector<std::string> consensus_sources;
  std::vector<std::string> consensus_notes;
  std::vector<std::string> reasons;

  bool operator==(const PackCard&) const = default;
};

// The scorer's five weights, in order: a first weight the scorer does not read, then
// colour, creature, curve and signal.
using RankWeights = std::array<double, 5>;
inline constexpr RankWeights kDefaultRankWeights = {1.0, 1.0, 1.0, 1.0, 1.0};

// What a caller lends to `rank_pack_cards` for one call.
struct RankContext {
  PowerRatings power_ratings;  // empty without a power catalog
  std::string set_code;
  CardAttrsMap card_attrs;
  // One colour text per card the drafter has seen in this draft's packs.
  std::vector<std::string> seen_colors;
  RankWeights weights = kDefaultRankWeights;
};

// One colour's strength in a pool. `card_count` is a sum of fractions.
struct ColorPower {
  std::string color;
  double total_power = 0.0;
  double average_power = 0.0;
  double card_count = 0.0;
  double share_pct = 0.0;

  bool operator==(const ColorPower&) const = default;
};

}  // namespace quor::draft::advisor

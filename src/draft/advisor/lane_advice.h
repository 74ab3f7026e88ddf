#pragma once

// Small draft operations the ranking, the scorer, the simulator and the live advisor
// share: a pool's lane and advice line, its power per colour, an event name's set and
// format, a card's kind word and the colour letters of a text.
//
// Colour letters are the upper-case characters W, U, B, R and G only; every other
// character, lower-case letters included, is ignored.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "draft/advisor/pack_card.h"
#include "records/rating.h"

namespace quor::draft::advisor {

// A pool's lane (zero to two colour letters, most counted first) and its advice text.
struct LaneAdvice {
  std::string lane;
  std::string advice;
  uint32_t picks = 0;  // pool entries the advice was made for, rated or not

  bool operator==(const LaneAdvice&) const = default;
};

// The set code (possibly empty) and draft format of an event name.
struct EventInfo {
  std::string set_code;
  std::string format;

  bool operator==(const EventInfo&) const = default;
};

// The lane of `pool` (repeats count again) from the colour letters of each entry's
// rating, most counted first, ties by character code; and the advice for its size.
LaneAdvice lane_advice(const std::vector<uint32_t>& pool, const RatingMap& ratings);

// Five records, W, U, B, R, G: each colour's share of the pool's power. A card of n
// colours adds power / n to each of them; cards without a power value and basic lands
// count nothing.
std::vector<ColorPower> color_strengths(const std::vector<uint32_t>& pool, const RatingMap& ratings,
                                        const std::unordered_map<uint32_t, double>& power_values);

// Set code and format of an event name such as "PremierDraft_LCI_20231114". The set code
// keeps its case; a first piece that is no known draft word is the format as written.
EventInfo parse_event_format(std::string_view event_name);

// "land", "creature", "spell", "artifact", "enchantment", "planeswalker" or "card".
std::string card_kind_from_types(const std::vector<std::string>& types);

// The words shown for a card's colour fit against the pool's lane: "flexible early pick",
// "colorless \u2014 fits any lane", "on-color for WB", "partial fit for WB" or
// "off-color from WB".
std::string color_fit_text(ColorFit fit, std::string_view lane);

// The colour letters of `text`, in order, repeats kept.
std::vector<char> color_letters(std::string_view text);

}  // namespace quor::draft::advisor

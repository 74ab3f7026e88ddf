#include "draft/advisor/lane_advice.h"

#include <algorithm>
#include <array>

#include "cards/card_text.h"
#include "draft/advisor/basic_lands.h"
#include "util/ascii_text.h"

namespace quor::draft::advisor {
namespace {

constexpr std::array<char, 5> kColorOrder = {'W', 'U', 'B', 'R', 'G'};

bool is_color_letter(char c) { return c == 'W' || c == 'U' || c == 'B' || c == 'R' || c == 'G'; }

std::size_t color_slot(char letter) {
  return static_cast<std::size_t>(std::find(kColorOrder.begin(), kColorOrder.end(), letter) - kColorOrder.begin());
}

std::string fill_lane(std::string_view pattern, const std::string& lane) {
  std::string text(pattern);
  text.replace(text.find("{}"), 2, lane);
  return text;
}

}  // namespace

std::string color_fit_text(ColorFit fit, std::string_view lane) {
  switch (fit) {
    case ColorFit::colorless: return "colorless \u2014 fits any lane";
    case ColorFit::on_color: return "on-color for " + std::string(lane);
    case ColorFit::partial: return "partial fit for " + std::string(lane);
    case ColorFit::off_color: return "off-color from " + std::string(lane);
    case ColorFit::flexible: break;
  }
  return "flexible early pick";
}

std::vector<char> color_letters(std::string_view text) {
  std::vector<char> letters;
  for (char c : text) {
    if (is_color_letter(c)) letters.push_back(c);
  }
  return letters;
}

LaneAdvice lane_advice(const std::vector<uint32_t>& pool, const RatingMap& ratings) {
  std::array<uint64_t, 5> counts{};
  for (uint32_t id : pool) {
    auto rating = ratings.find(id);
    if (rating == ratings.end()) continue;
    for (char letter : color_letters(rating->second.color)) ++counts[color_slot(letter)];
  }
  std::vector<char> counted;
  for (std::size_t slot = 0; slot < kColorOrder.size(); ++slot) {
    if (counts[slot] > 0) counted.push_back(kColorOrder[slot]);
  }
  std::stable_sort(counted.begin(), counted.end(), [&](char a, char b) {
    if (counts[color_slot(a)] != counts[color_slot(b)]) return counts[color_slot(a)] > counts[color_slot(b)];
    return a < b;
  });

  LaneAdvice result;
  result.lane.assign(counted.begin(), counted.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, counted.size())));
  result.picks = static_cast<uint32_t>(std::min<std::size_t>(pool.size(), UINT32_MAX));
  if (pool.size() <= 2) {
    result.advice = "Stay open \u2014 the first picks should maximize card quality.";
  } else if (pool.size() <= 6) {
    result.advice = result.lane.empty() ? "Still open \u2014 colorless cards do not define a lane."
                                        : fill_lane("Leaning {}; keep a second color flexible.", result.lane);
  } else {
    result.advice = result.lane.empty() ? "Flexible pool \u2014 prioritize raw card quality."
                                        : fill_lane("Building toward {}; fit now matters more.", result.lane);
  }
  return result;
}

std::vector<ColorPower> color_strengths(const std::vector<uint32_t>& pool, const RatingMap& ratings,
                                        const std::unordered_map<uint32_t, double>& power_values) {
  std::array<double, 5> totals{};
  std::array<double, 5> counts{};
  // Every card the draft has shown, on every pick: the cheap tests come first, and the
  // card's colours are a set of slots rather than a list of letters.
  for (uint32_t id : pool) {
    auto rating = ratings.find(id);
    if (rating == ratings.end()) continue;
    std::array<bool, 5> colored{};
    std::size_t color_count = 0;
    for (char letter : rating->second.color) {
      if (!is_color_letter(letter) || colored[color_slot(letter)]) continue;
      colored[color_slot(letter)] = true;
      ++color_count;
    }
    if (color_count == 0) continue;
    auto power = power_values.find(id);
    if (power == power_values.end() || is_basic_land_card(rating->second)) continue;
    const double share = 1.0 / static_cast<double>(color_count);
    for (std::size_t slot = 0; slot < kColorOrder.size(); ++slot) {
      if (!colored[slot]) continue;
      totals[slot] += power->second * share;
      counts[slot] += share;
    }
  }
  double sum = 0.0;
  for (double total : totals) sum += total;

  std::vector<ColorPower> result;
  for (std::size_t slot = 0; slot < kColorOrder.size(); ++slot) {
    ColorPower power;
    power.color = std::string(1, kColorOrder[slot]);
    power.total_power = totals[slot];
    power.average_power = counts[slot] > 0 ? totals[slot] / counts[slot] : 0.0;
    power.card_count = counts[slot];
    power.share_pct = sum > 0 ? totals[slot] / sum * 100.0 : 0.0;
    result.push_back(std::move(power));
  }
  return result;
}

EventInfo parse_event_format(std::string_view event_name) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= event_name.size()) {
    std::size_t end = event_name.find('_', start);
    if (end == std::string_view::npos) end = event_name.size();
    if (end > start) pieces.push_back(event_name.substr(start, end - start));
    start = end + 1;
  }
  if (pieces.empty()) return {"", "Unknown"};

  const std::string_view first = pieces[0];
  std::string format(first);
  if (first == "Draft" || first == "CompDraft" || first == "PremierDraft") {
    format = "PremierDraft";
  } else if (first == "QuickDraft") {
    format = "QuickDraft";
  } else if (first == "TradDraft" || first == "TraditionalDraft") {
    format = "TradDraft";
  } else if (first == "Sealed" || first == "TradSealed") {
    format = "Sealed";
  }
  std::string set_code;
  if (pieces.size() > 1 && pieces[1].size() >= 3 && pieces[1].size() <= 5) set_code = std::string(pieces[1]);
  return {std::move(set_code), std::move(format)};
}

std::string card_kind_from_types(const std::vector<std::string>& types) {
  std::string joined;
  for (const std::string& word : types) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  if (cards::front_face_has_type(joined, "Land")) return "land";
  if (cards::front_face_has_type(joined, "Creature")) return "creature";
  joined = util::to_lower_ascii(joined);
  const auto has = [&](std::string_view word) { return joined.find(word) != std::string::npos; };
  if (has("instant") || has("sorcery")) return "spell";
  if (has("artifact")) return "artifact";
  if (has("enchantment")) return "enchantment";
  if (has("planeswalker")) return "planeswalker";
  return "card";
}

}  // namespace quor::draft::advisor

#pragma once

// Number formats and placeholder filling of the advisor's explanation texts.

#include <cmath>
#include <cstdio>
#include <type_traits>
#include <string>
#include <string_view>

namespace quor::draft::advisor::detail {

// Room for any double in fixed notation: a sign, 309 digits, the point and a decimal.
inline constexpr std::size_t kFixedNumberRoom = 320;

// The value rounded to tenths, halves up, as the pages round every figure they show
// (floor(x × 10 + 0.5) / 10), so a card's figure reads the same in its reasons and in
// its row: 0.5455 as a percentage is 54.6 in both. A value that rounds to zero keeps its
// sign; one too large for tenths is left as it is.
inline double round_tenths_half_up(double value) {
  if (!std::isfinite(value) || std::abs(value) >= 1e14) return value;
  const double rounded = std::floor(value * 10.0 + 0.5) / 10.0;
  return rounded == 0.0 ? std::copysign(0.0, value) : rounded;
}

// One decimal place ("4.2").
inline std::string one_decimal(double value) {
  char buffer[kFixedNumberRoom];
  std::snprintf(buffer, sizeof buffer, "%.1f", round_tenths_half_up(value));
  return buffer;
}

// One decimal place and always a sign ("+0.6"); a value that prints as zero keeps its
// sign ("-0.0").
inline std::string signed_one_decimal(double value) {
  char buffer[kFixedNumberRoom];
  std::snprintf(buffer, sizeof buffer, "%+.1f", round_tenths_half_up(value));
  return buffer;
}

inline std::string to_text(std::string_view text) { return std::string(text); }
inline std::string to_text(const std::string& text) { return text; }
inline std::string to_text(const char* text) { return text; }
template <class Integer>
  requires std::is_integral_v<Integer>
std::string to_text(Integer value) {
  return std::to_string(value);
}

// `pattern` with each "{}" replaced, in order, by the next value: texts as they are,
// integers in decimal. Numbers with decimals are formatted by the caller.
template <class... Values>
std::string fill(std::string_view pattern, const Values&... values) {
  const std::string texts[] = {to_text(values)..., std::string()};
  std::string text;
  text.reserve(pattern.size() + 32);
  std::size_t next = 0;
  std::size_t start = 0;
  while (next < sizeof...(Values)) {
    std::size_t mark = pattern.find("{}", start);
    if (mark == std::string_view::npos) break;
    text.append(pattern.substr(start, mark - start));
    text.append(texts[next++]);
    start = mark + 2;
  }
  text.append(pattern.substr(start));
  return text;
}

}  // namespace quor::draft::advisor::detail

#pragma once

// Number formats and placeholder filling of the advisor's explanation texts.

#include <cstdio>
#include <type_traits>
#include <string>
#include <string_view>

namespace quor::draft::advisor::detail {

// One decimal place ("4.2").
// Room for any double in fixed notation: a sign, 309 digits, the point and a decimal.
inline constexpr std::size_t kFixedNumberRoom = 320;

inline std::string one_decimal(double value) {
  char buffer[kFixedNumberRoom];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// One decimal place and always a sign ("+0.6"); a value that prints as zero keeps its
// sign ("-0.0").
inline std::string signed_one_decimal(double value) {
  char buffer[kFixedNumberRoom];
  std::snprintf(buffer, sizeof buffer, "%+.1f", value);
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

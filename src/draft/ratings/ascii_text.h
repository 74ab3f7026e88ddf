#pragma once

// ASCII-only text rules of the rating layer: set codes, formats, file names and source
// ids are compared and folded byte by byte, leaving every other byte as it is.

#include <string>
#include <string_view>

namespace quor::draft::ratings::detail {

inline bool is_ascii_letter_or_digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// True when every byte is an ASCII letter or digit (also for the empty text).
inline bool is_ascii_alphanumeric(std::string_view text) {
  for (char c : text) {
    if (!is_ascii_letter_or_digit(c)) return false;
  }
  return true;
}

inline char to_lower_ascii_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the bytes a to z changed to A to Z.
inline std::string to_upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Equal length and equal bytes once ASCII letters are folded to one case.
inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower_ascii_char(a[i]) != to_lower_ascii_char(b[i])) return false;
  }
  return true;
}

}  // namespace quor::draft::ratings::detail

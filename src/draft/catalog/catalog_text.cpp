/*
 * Tests characters, decimal numbers and set codes against fixed ranges, so the results do not
 * depend on the locale.
 */
#include "draft/catalog/catalog_text.h"

#include <algorithm>

#include "util/unicode.h"

namespace quor::draft::catalog::detail {

bool is_control(char32_t code_point) {
  return code_point <= 0x1F || (code_point >= 0x7F && code_point <= 0x9F);
}

bool has_control(std::string_view text) {
  return std::ranges::any_of(util::decode_utf8(text), is_control);
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // A lone "+" is empty by this point and gives no number.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the 64-bit value from wrapping on long input: 4294967295
    // passes, 4294967296 does not.
    if (value > 0xFFFF'FFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool is_catalog_code(std::string_view code) {
  return code.size() >= 2 && code.size() <= 8 &&
         std::ranges::all_of(code, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

}  // namespace quor::draft::catalog::detail

#pragma once

// Text rules shared by the catalog's records and payloads. Internal to the catalog library.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quor::draft::catalog::detail {

// U+0000 to U+001F or U+007F to U+009F.
bool is_control(char32_t code_point);

// Any control character anywhere in the text (decoded as UTF-8).
bool has_control(std::string_view text);

// An unsigned 32-bit decimal number: digits only after an optional "+", leading zeros
// allowed, no overflow.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

// A set code given by a caller: 2 to 8 characters, each A to Z or 0 to 9.
bool is_catalog_code(std::string_view code);

}  // namespace quor::draft::catalog::detail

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

// Any control or Unicode white-space character anywhere in the text.
bool has_control_or_white_space(std::string_view text);

// A card image address: at least the card image prefix, beginning with it, and no
// white-space or control character anywhere.
bool is_card_image_url(std::string_view url);

// An unsigned 32-bit decimal number: digits only after an optional "+", leading zeros
// allowed, no overflow.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

// A set code given by a caller: 2 to 8 characters, each A to Z or 0 to 9.
bool is_catalog_code(std::string_view code);

}  // namespace quor::draft::catalog::detail

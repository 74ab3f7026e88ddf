#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quor::util {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the exact bytes given (text is hashed byte for byte, never normalised).
Sha256Digest sha256(std::span<const std::uint8_t> data);
Sha256Digest sha256(std::string_view data);
// The digest as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view data);

// Lowercase hexadecimal, two characters per byte, high four bits first.
std::string hex_encode(std::span<const std::uint8_t> bytes);
std::string hex_encode(std::string_view bytes);

enum class HexLetters { any_case, lower_only };

// Exactly `length` characters, each 0 to 9 or a to f (a SHA-256 digest is 64).
bool is_lower_hex(std::string_view text, std::size_t length);

// Strict decoding: an even number of characters, each a hexadecimal digit (with
// `lower_only`, capital A to F are refused too). No white space, no prefix.
// Nothing for any other text.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text, HexLetters letters = HexLetters::any_case);

// Standard base64 (RFC 4648 alphabet with "=" padding).
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
// Strict: padding required, no white space, no stray bits. Nothing for any other text.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace quor::util

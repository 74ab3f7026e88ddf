#pragma once

// Byte-wise text rules that know only ASCII: codes, formats, header names and file
// names are compared and folded byte by byte, and every byte outside ASCII stays
// as it is. For Unicode rules see unicode.h.

#include <string>
#include <string_view>
#include <vector>

namespace quor::util {

// Only the bytes A to Z changed to a to z; every other byte stays as it is.
std::string to_lower_ascii(std::string_view text);
// Only the bytes a to z changed to A to Z; every other byte stays as it is.
std::string to_upper_ascii(std::string_view text);

// Equal length and equal bytes once the ASCII letters are folded to one case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Every byte an ASCII letter or digit (true for the empty text).
bool is_ascii_alphanumeric(std::string_view text);
// At least one byte, and every byte 0 to 9.
bool all_ascii_digits(std::string_view text);

// The words in order, joined with single blanks ({"Legendary", "Creature"} gives
// "Legendary Creature"); a blank goes before each word once the text so far is not empty.
std::string join_words(const std::vector<std::string>& words);

}  // namespace quor::util

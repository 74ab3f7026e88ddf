#pragma once

#include <string>
#include <string_view>

namespace quor::util {

// UTF-8 text in, UTF-8 text out. Where a function decodes its input, an invalid
// byte sequence (stray continuation byte, overlong form, surrogate, truncated
// sequence, value above U+10FFFF) counts as U+FFFD REPLACEMENT CHARACTER: it never
// matches a property below and is written out as U+FFFD.

bool is_valid_utf8(std::string_view text);

// The code points of `text`; each invalid sequence gives one U+FFFD.
std::u32string decode_utf8(std::string_view text);
// Appends the UTF-8 form of `code_point` (a surrogate or a value above U+10FFFF
// appends U+FFFD).
void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(std::u32string_view code_points);

// The longest start of `text` that holds at most `max_characters` characters (code
// points), so a multi-byte character is never cut in two. A byte that cannot belong
// to a character (a stray continuation byte past the three a character may have, or
// one at the start) counts as one character itself.
std::string_view cut_to_characters(std::string_view text, size_t max_characters);

// Code point properties of the Unicode character database.
bool is_white_space(char32_t code_point);  // White_Space property
bool is_alphabetic(char32_t code_point);   // Alphabetic property
bool is_numeric(char32_t code_point);      // general category Nd, Nl or No
inline bool is_alphanumeric(char32_t code_point) { return is_alphabetic(code_point) || is_numeric(code_point); }

// `text` without Unicode white space at either end (a view into `text`; invalid
// bytes are kept and count as non-space).
std::string_view trim_white_space(std::string_view text);
// Nothing left once Unicode white space is trimmed from both ends.
bool is_blank(std::string_view text);

// The full Unicode lower-case mapping of one code point, taken on its own (no
// language or context rules): 'A' gives "a", 'İ' (U+0130) gives "i̇" (two code
// points), a code point without a mapping gives itself.
std::u32string lower_case_mapping(char32_t code_point);
// Appends the UTF-8 form of lower_case_mapping(code_point) to `out`.
void append_lower_case(std::string& out, char32_t code_point);
// Every code point of `text` replaced by its full lower-case mapping.
std::string to_lower_unicode(std::string_view text);

// The full Unicode upper-case mapping of one code point, taken on its own: 'a' gives
// "A", 'ß' gives "SS", a code point without a mapping gives itself.
std::u32string upper_case_mapping(char32_t code_point);

}  // namespace quor::util

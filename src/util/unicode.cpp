#include "util/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace quor::util {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at `offset` and advances it past the sequence. ICU's
// U8_NEXT rejects overlong forms, surrogates and truncated sequences, consuming
// only the bytes that were part of the broken sequence.
char32_t next_code_point(std::string_view text, size_t& offset) {
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, text.size(), c);
  return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

// Finds the code point that ends just before `end` and returns its first byte.
// A sequence that is broken there decodes as U+FFFD.
size_t previous_code_point_start(std::string_view text, size_t end, char32_t& code_point) {
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && U8_IS_TRAIL(static_cast<uint8_t>(text[start]))) --start;
  size_t offset = start;
  code_point = next_code_point(text, offset);
  if (offset != end) {
    code_point = kReplacement;
    start = end - 1;
  }
  return start;
}

// The full case mapping of one code point on its own, in the root locale: the
// mapping without the language rules, and without context (a lone capital sigma is
// never "final"). `map` is u_strToLower or u_strToUpper.
using IcuCaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);
std::u32string case_mapping(char32_t code_point, IcuCaseMap map) {
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return std::u32string(1, code_point);
  }
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(code_point));  // a valid scalar value here
  UChar mapped[8];  // full mappings are at most three code points
  UErrorCode status = U_ZERO_ERROR;
  int32_t mapped_length = map(mapped, 8, source, source_length, "", &status);
  if (U_FAILURE(status)) return std::u32string(1, code_point);

  std::u32string result;
  for (int32_t i = 0; i < mapped_length;) {
    UChar32 c = 0;
    U16_NEXT(mapped, i, mapped_length, c);
    result.push_back(static_cast<char32_t>(c));
  }
  return result;
}

bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view cut_to_characters(std::string_view text, size_t max_characters) {
  // A byte starts a character unless it is a continuation byte (10xxxxxx) that can
  // belong to the character before it (at most three follow a first byte): so a run
  // of stray continuation bytes still counts, and the cut never splits a valid one.
  size_t characters = 0;
  size_t continuations = 0;  // since the last start
  for (size_t at = 0; at < text.size(); ++at) {
    const bool continuation = (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    if (continuation && characters > 0 && continuations < 3) {
      ++continuations;
      continue;
    }
    if (characters++ == max_characters) return text.substr(0, at);
    continuations = 0;
  }
  return text;
}

bool is_valid_utf8(std::string_view text) {
  size_t offset = 0;
  while (offset < text.size()) {
    size_t start = offset;
    if (next_code_point(text, offset) == kReplacement) {
      // A real U+FFFD in the text is valid; tell it apart from a decoding failure.
      if (text.substr(start, offset - start) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string code_points;
  code_points.reserve(text.size());
  size_t offset = 0;
  while (offset < text.size()) code_points.push_back(next_code_point(text, offset));
  return code_points;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) code_point = kReplacement;
  uint8_t buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(code_point));  // a valid scalar value here
  out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
}

std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

bool is_white_space(char32_t code_point) {
  return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t code_point) {
  return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t code_point) {
  switch (u_charType(static_cast<UChar32>(code_point))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::string_view trim_white_space(std::string_view text) {
  // ASCII bytes are judged without decoding: most texts start and end with one.
  size_t begin = 0;
  while (begin < text.size()) {
    const auto byte = static_cast<unsigned char>(text[begin]);
    if (byte < 0x80) {
      if (!is_ascii_white_space(byte)) break;
      ++begin;
      continue;
    }
    size_t next = begin;
    char32_t c = next_code_point(text, next);
    if (c == kReplacement || !is_white_space(c)) break;
    begin = next;
  }
  size_t end = text.size();
  while (end > begin) {
    const auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte < 0x80) {
      if (!is_ascii_white_space(byte)) break;
      --end;
      continue;
    }
    char32_t c = 0;
    size_t start = previous_code_point_start(text, end, c);
    if (c == kReplacement || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::u32string lower_case_mapping(char32_t code_point) {
  if (code_point < 0x80) {
    char32_t c = code_point >= U'A' && code_point <= U'Z' ? code_point + 32 : code_point;
    return std::u32string(1, c);
  }
  return case_mapping(code_point, u_strToLower);
}

std::u32string upper_case_mapping(char32_t code_point) { return case_mapping(code_point, u_strToUpper); }

void append_lower_case(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point >= U'A' && code_point <= U'Z' ? code_point + 32 : code_point));
    return;
  }
  for (char32_t c : lower_case_mapping(code_point)) append_utf8(out, c);
}

std::string to_lower_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t offset = 0;
  while (offset < text.size()) {
    // Most rules text is ASCII: a byte below 0x80 is its own code point, lowered in place.
    const auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte));
      ++offset;
      continue;
    }
    append_lower_case(out, next_code_point(text, offset));
  }
  return out;
}

}  // namespace quor::util

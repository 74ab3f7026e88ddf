#include "log/white_space.h"

namespace quor::log {

namespace {

bool is_ascii_white_space(unsigned char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

}  // namespace

size_t white_space_length_at(std::string_view text, size_t pos) {
  auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  unsigned first = byte(pos);
  if (first < 0x80) return is_ascii_white_space(static_cast<unsigned char>(first)) ? 1 : 0;
  unsigned second = byte(pos + 1);
  unsigned third = byte(pos + 2);
  switch (first) {
    case 0xC2:  // U+0085 NEXT LINE, U+00A0 NO-BREAK SPACE
      return (second == 0x85 || second == 0xA0) ? 2 : 0;
    case 0xE1:  // U+1680 OGHAM SPACE MARK
      return (second == 0x9A && third == 0x80) ? 3 : 0;
    case 0xE2:
      // U+2000 to U+200A, U+2028, U+2029, U+202F
      if (second == 0x80 && ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF)) {
        return 3;
      }
      return (second == 0x81 && third == 0x9F) ? 3 : 0;  // U+205F
    case 0xE3:  // U+3000 IDEOGRAPHIC SPACE
      return (second == 0x80 && third == 0x80) ? 3 : 0;
    default:
      return 0;
  }
}

size_t trailing_white_space_length(std::string_view text) {
  if (text.empty()) return 0;
  if (static_cast<unsigned char>(text.back()) < 0x80) return white_space_length_at(text, text.size() - 1);
  // A non-ASCII white-space character is two or three bytes long: find its lead byte.
  for (size_t length = 2; length <= 3 && length <= text.size(); ++length) {
    size_t start = text.size() - length;
    if (static_cast<unsigned char>(text[start]) >= 0xC0) {
      return white_space_length_at(text, start) == length ? length : 0;
    }
  }
  return 0;
}

std::string_view trim_white_space(std::string_view text) {
  text = skip_white_space(text);
  while (size_t length = trailing_white_space_length(text)) text.remove_suffix(length);
  return text;
}

std::string_view skip_white_space(std::string_view text) {
  size_t pos = 0;
  for (;;) {
    // Indented lines start with many ASCII blanks: those need no decoding.
    while (pos < text.size() && is_ascii_white_space(static_cast<unsigned char>(text[pos]))) ++pos;
    size_t length = white_space_length_at(text, pos);
    if (length == 0) return text.substr(pos);
    pos += length;
  }
}

size_t white_space_position(std::string_view text) {
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (white_space_length_at(text, pos) != 0) return pos;
  }
  return text.size();
}

}  // namespace quor::log

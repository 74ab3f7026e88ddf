#include "util/terminal_text.h"

#include <cstdint>

namespace quor::util {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The code point of a C1 or bidirectional control starting at `text[at]`, and its
// length in bytes; {0, 0} for anything else.
std::pair<uint32_t, size_t> shown_control(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  if (byte(0) == 0xc2 && (byte(1) & 0xe0) == 0x80) return {byte(1), 2};  // U+0080 to U+009F
  if (byte(0) == 0xd8 && byte(1) == 0x9c) return {0x061c, 2};
  if (byte(0) == 0xe2 && byte(1) == 0x80) {
    const unsigned last = byte(2);
    if (last == 0x8e || last == 0x8f || (last >= 0xaa && last <= 0xae)) return {0x2000u + (last - 0x80u), 3};
  }
  if (byte(0) == 0xe2 && byte(1) == 0x81 && byte(2) >= 0xa6 && byte(2) <= 0xa9) return {0x2040u + (byte(2) - 0x80u), 3};
  return {0, 0};
}

// The length of the well-formed UTF-8 sequence starting at `text[at]`, or 0 when the
// bytes there are not one (a lone continuation byte such as the 8-bit CSI 0x9b, a cut
// sequence, an overlong form or a surrogate).
size_t utf8_sequence_length(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  const unsigned lead = byte(0);
  size_t length = 0;
  unsigned low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
  }
  return length;
}

void append_escaped_byte(std::string& out, unsigned byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

}  // namespace

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      append_escaped_byte(out, byte);
    } else if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (const size_t sequence = utf8_sequence_length(text, i); sequence == 0) {
      // A byte outside UTF-8: a terminal in an 8-bit mode reads 0x80 to 0x9f as controls.
      append_escaped_byte(out, byte);
    } else if (auto [code, length] = shown_control(text, i); length != 0) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
      i += length - 1;
    } else {
      out.append(text.substr(i, sequence));
      i += sequence - 1;
    }
  }
  return out;
}

void print_terminal_line(std::string_view line, std::FILE* stream) {
  const std::string shown = terminal_safe(line) + "\n";
  std::fwrite(shown.data(), 1, shown.size(), stream);
  std::fflush(stream);
}

}  // namespace quor::util

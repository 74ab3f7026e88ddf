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

}  // namespace

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else if (byte == '\\') {
      out += "\\\\";
    } else if (auto [code, length] = shown_control(text, i); length != 0) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
      i += length - 1;
    } else {
      out += static_cast<char>(byte);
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

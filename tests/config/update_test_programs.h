#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quor::config {

// The first bytes of an ELF program (64-bit little-endian x86-64 executable unless
// told otherwise) followed by `marker`: enough for the package check, not runnable.
inline std::string fake_program(std::string_view marker, unsigned char elf_class = 2, uint16_t machine = 62,
                                uint16_t type = 2) {
  std::string bytes(64, '\0');
  bytes.replace(0, 4, "\x7F" "ELF");
  bytes[4] = static_cast<char>(elf_class);
  bytes[5] = 1;  // little-endian
  bytes[6] = 1;  // version
  bytes[16] = static_cast<char>(type & 0xFF);
  bytes[17] = static_cast<char>(type >> 8);
  bytes[18] = static_cast<char>(machine & 0xFF);
  bytes[19] = static_cast<char>(machine >> 8);
  return bytes + std::string(marker);
}

}  // namespace quor::config

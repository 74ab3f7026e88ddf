#pragma once

// Valve's key-value text, the form of Steam's libraryfolders.vdf: quoted keys, each
// followed by a quoted value or by a block of further pairs in braces.
//
//   "libraryfolders"
//   {
//     "0" { "path" "/home/ann/.local/share/Steam" "apps" { "2141910" "123" } }
//   }

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quor::util {

struct VdfEntry {
  std::string key;
  std::string value;               // a text value; empty for a block
  std::vector<VdfEntry> children;  // a block's pairs, in their order
  bool is_block = false;
};

// Blocks deeper than this are refused: no file Steam writes comes near it.
inline constexpr std::size_t kMaxVdfDepth = 32;

// Reads the pairs of a whole text. Keys and values are in double quotes, with the
// escapes \\, \", \n and \t; white space and "//" comments stand between tokens.
// Refuses ("malformed vdf: <reason> at byte N") a bare word, an unknown escape, a NUL
// byte, an unclosed quote or block, a stray closing brace, a key without a value, and
// blocks deeper than kMaxVdfDepth.
Result<std::vector<VdfEntry>> read_vdf(std::string_view text);

}  // namespace quor::util

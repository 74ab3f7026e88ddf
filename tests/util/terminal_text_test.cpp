#include "util/terminal_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace quor::util {
namespace {

// Paths are printed on the terminal: their control characters are shown, not obeyed,
// and a bidirectional control cannot show a name reversed.
TEST(TerminalSafe, ShowsControlCharactersInsteadOfSendingThem) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"/home/me/Player.log", "/home/me/Player.log"},
      {"/tmp/\x1b]0;owned\x07x", "/tmp/\\x1b]0;owned\\x07x"},
      {"a\x1b[2Jb\nc\rd\x7f", "a\\x1b[2Jb\\x0ac\\x0dd\\x7f"},
      {"csi \xc2\x9b" "2J", "csi \\u009b2J"},
      {"back\\slash", "back\\\\slash"},
      {"Caf\xc3\xa9 \xc2\xa0 \xe2\x80\x94", "Caf\xc3\xa9 \xc2\xa0 \xe2\x80\x94"},  // letters, no-break space, dash
      {"/tmp/\xe2\x80\xaegol.exe", "/tmp/\\u202egol.exe"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
       "\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9\xd8\x9c", "\\u2066\\u2067\\u2068\\u2069\\u061c"},
      {"\xe2\x81\xa5 \xe2\x80\xaf \xd8\x9b", "\xe2\x81\xa5 \xe2\x80\xaf \xd8\x9b"},  // neighbours stay
      {"cut \xe2\x80", "cut \\xe2\\x80"},
      {"8-bit csi \x9b" "2J", "8-bit csi \\x9b2J"},  // a lone C1 byte, not UTF-8
      {"\x85\xc0\xaf \xed\xa0\x80 \xf5", "\\x85\\xc0\\xaf \\xed\\xa0\\x80 \\xf5"},  // overlong, surrogate
      {"\xf0\x9f\x83\x8f", "\xf0\x9f\x83\x8f"},  // a four-byte character stays
  };
  for (const Case& c : cases) EXPECT_EQ(terminal_safe(c.text), c.shown) << c.text;
}

TEST(TerminalSafe, PrintedLinesGoThroughTheRule) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  print_terminal_line("data \x1b[2J \xe2\x80\xae", stream);
  std::rewind(stream);
  char text[64] = {};
  const size_t got = std::fread(text, 1, sizeof text - 1, stream);
  std::fclose(stream);
  EXPECT_EQ(std::string(text, got), "data \\x1b[2J \\u202e\n");
}

}  // namespace
}  // namespace quor::util

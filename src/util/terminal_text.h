#pragma once

// Text printed on the user's terminal: paths and reasons come from the file system and
// the log, so what they hold is shown, never obeyed.

#include <cstdio>
#include <string>
#include <string_view>

namespace quor::util {

// `text` safe to print on a terminal: every C0 control and DEL is written as \xNN,
// every C1 control (U+0080 to U+009F) and every bidirectional control (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069) as \uNNNN, and a backslash as \\, so a
// file name cannot move the cursor, set the window title, clear the screen or show
// itself reversed. A byte that is not part of well-formed UTF-8 (a lone 8-bit C1 byte
// such as 0x9b, a cut sequence) is written as \xNN too. Other text stays as it is.
std::string terminal_safe(std::string_view text);

// Writes terminal_safe(line) and a line feed to `stream` (standard error unless given),
// and flushes it: every line Quor prints that holds a path goes through here.
void print_terminal_line(std::string_view line, std::FILE* stream = stderr);

}  // namespace quor::util

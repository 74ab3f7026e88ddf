#pragma once

// What every log line handler shares: trimming, cutting the first JSON object out of
// a line, the timestamp at the start of a line and the reading of card ids in text.
// All of it is pure: no state, no I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/local_time.h"

namespace quor::log {

// The line without Unicode white space at either end (line endings included).
std::string_view trim_log_line(std::string_view line);

// True when `text` holds `needle` (case-sensitive bytes).
bool contains(std::string_view text, std::string_view needle);

// The text from the line's first "{" to the "}" that balances it, both included.
// Braces inside JSON strings do not count. Nothing when the line has no "{" or ends
// before the object closes (a later object is not tried).
std::optional<std::string_view> extract_json_object(std::string_view line);

// A trimmed text of an optional "+" and decimal digits, at most 4294967295.
std::optional<uint32_t> parse_card_id_text(std::string_view text);

// Names and ids the log gives (player, opponent, deck, event, match, rank class,
// result reason) are kept to this many characters: none of the game's comes near it,
// and a longer one would be stored and sent to the pages on every history request.
inline constexpr size_t kMaxLogNameCharacters = 256;

// `text` cut to kMaxLogNameCharacters characters, on a character boundary.
std::string bounded_log_name(std::string_view text);

// The time of a line made of "[UnityCrossThreadLogger]" and a local date and time
// such as "1/5/2024 9:03:07 PM", as milliseconds since the Unix epoch. Nothing for any
// other line, for text after the time, and for a local time that occurs twice or never.
std::optional<int64_t> parse_log_timestamp(std::string_view line,
                                           const util::TimeZone& zone = util::system_time_zone());

}  // namespace quor::log

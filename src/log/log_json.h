#pragma once

// The JSON layer that the log line handlers share: parsing the object cut out of a
// line, reading members by kind, and the searches that find a key anywhere in a
// parsed value. Values are simdjson DOM elements; this header is for the log reader
// and its tests, the rest of the program sees only the handlers' records.
//
// The searches behave as if every object kept its members sorted by name (byte
// order): an object's own member is preferred, and among nested hits the one under
// the smallest member name wins. simdjson keeps document order, so the searches
// compare names instead of relying on that order.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

namespace quor::log {

using JsonValue = simdjson::dom::element;

// A parsed JSON text and the parser that holds its storage. Parsers are reused per
// thread, so parsing a line costs no allocation once the parser has grown.
class ParsedJson {
 public:
  ParsedJson() = default;
  ParsedJson(ParsedJson&&) noexcept = default;
  ParsedJson& operator=(ParsedJson&&) noexcept = default;

  // Parses `text` as one JSON value; nothing when it is not valid JSON (bad syntax,
  // invalid UTF-8, nesting deeper than 1024). An integer beyond both 64-bit ranges reads
  // as a fractional number.
  static std::optional<ParsedJson> parse(std::string_view text);

  JsonValue root() const { return root_; }

 private:
  struct ParserDeleter {
    void operator()(simdjson::dom::parser* parser) const;
  };
  std::unique_ptr<simdjson::dom::parser, ParserDeleter> parser_;
  JsonValue root_;
};

// The first balanced JSON object of `line`, parsed; nothing without one.
std::optional<ParsedJson> parse_line_object(std::string_view line);

// ---- Reading values by kind --------------------------------------------------------

// The value of `key` among the object's own members (the last one when the key is
// repeated); nothing for a missing key or a value that is not an object.
std::optional<JsonValue> member(JsonValue value, std::string_view key);

std::optional<std::string_view> as_text(JsonValue value);
// A number written without fraction or exponent, from 0 to 2^64-1.
std::optional<uint64_t> as_unsigned(JsonValue value);
// A number written without fraction or exponent that fits a signed 64-bit value.
std::optional<int64_t> as_integer(JsonValue value);
// An unsigned integer reduced to its low 32 bits.
std::optional<uint32_t> as_low32(JsonValue value);

std::optional<std::string_view> text_member(JsonValue value, std::string_view key);
std::optional<int64_t> integer_member(JsonValue value, std::string_view key);
std::optional<uint32_t> low32_member(JsonValue value, std::string_view key);
std::optional<simdjson::dom::array> array_member(JsonValue value, std::string_view key);

// ---- Recursive searches ------------------------------------------------------------

// The first value stored under `key` anywhere in `value`, depth first.
std::optional<JsonValue> find_key_recursive(JsonValue value, std::string_view key);
// The first text stored under `key` anywhere (a hit of another kind is searched through).
std::optional<std::string> find_text_recursive(JsonValue value, std::string_view key);
// The first list under `key` that holds at least one unsigned integer; those integers.
std::optional<std::vector<uint64_t>> find_id_list_recursive(JsonValue value, std::string_view key);
// The text member "Name" of the first "CourseDeckSummary" that has one.
std::optional<std::string> find_deck_summary_name(JsonValue value);

// The body of a request line: the member "request" parsed, when it is text holding
// JSON (kept alive in `storage`), else `object` itself.
JsonValue request_payload(JsonValue object, ParsedJson& storage);

// ---- Card ids and numbers ----------------------------------------------------------

std::optional<uint32_t> card_id_from_value(JsonValue value);
// A number gives one id, a text is split at commas, a list is read element by element;
// whatever gives no id is dropped.
std::vector<uint32_t> parse_card_id_list(JsonValue value);
// An unsigned integer, or a text of an optional "+" and decimal digits (fitting 64 bits).
std::optional<uint64_t> integer_from_number_or_text(JsonValue value);

// ---- Player and result lists -------------------------------------------------------

// The first element whose "systemSeatId" is an integer equal to `seat`.
std::optional<JsonValue> find_player_by_seat(simdjson::dom::array players, int64_t seat);
// The first element whose "systemSeatId" is missing, not an integer, or another seat.
std::optional<JsonValue> find_other_player(simdjson::dom::array players, int64_t seat);
// Walks the elements whose "scope" is the text "MatchScope_Game", in list order.
class GameResults {
 public:
  explicit GameResults(simdjson::dom::array results) : it_(results.begin()), end_(results.end()) {}
  std::optional<JsonValue> next_game_result();

 private:
  simdjson::dom::array::iterator it_;
  simdjson::dom::array::iterator end_;
};
// The last element whose "scope" is the text "MatchScope_Match".
std::optional<JsonValue> last_match_result(simdjson::dom::array results);

}  // namespace quor::log

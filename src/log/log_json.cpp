#include "log/log_json.h"

#include <unordered_map>

#include "log/line_text.h"

namespace quor::log {

namespace dom = simdjson::dom;

namespace {

// A parser that grew past this for one huge line is freed instead of kept.
constexpr size_t kKeptParserCapacity = size_t{8} << 20;
constexpr size_t kKeptParsers = 4;

// Idle parsers of this thread. A handler needs at most two at once (a line and the
// request text inside it).
thread_local std::vector<std::unique_ptr<dom::parser>> idle_parsers;

dom::parser* take_parser() {
  if (idle_parsers.empty()) return new dom::parser();
  dom::parser* parser = idle_parsers.back().release();
  idle_parsers.pop_back();
  return parser;
}

std::optional<JsonValue> own_member(dom::object object, std::string_view key) {
  std::optional<JsonValue> found;
  for (dom::key_value_pair field : object) {
    if (field.key == key) found = field.value;
  }
  return found;
}

// The position of each name's last member: a name given twice holds that value only.
std::unordered_map<std::string_view, size_t> last_positions(dom::object object) {
  std::unordered_map<std::string_view, size_t> last;
  size_t position = 0;
  for (dom::key_value_pair field : object) last[field.key] = position++;
  return last;
}

// The depth-first search of a value for `key`, taking only hits that `accept` takes.
// An object's own member wins; otherwise the hit under the smallest member name, so
// members whose name sorts after a name that already gave a hit are not searched. A
// name given twice holds its last value only, as in a map. Linear in the size of the
// value: the last positions of an object's names are noted once, at its first hit.
template <class Accept>
std::optional<JsonValue> search_key(JsonValue value, std::string_view key, const Accept& accept) {
  dom::object object;
  if (!value.get_object().get(object)) {
    if (auto own = own_member(object, key); own && accept(*own)) return own;
    std::optional<JsonValue> best;
    std::string_view best_name;
    std::unordered_map<std::string_view, size_t> last;
    size_t position = 0;
    for (auto field = object.begin(); field != object.end(); ++field, ++position) {
      if (best && field.key() > best_name) continue;
      auto hit = search_key(field.value(), key, accept);
      if (!hit) continue;
      if (last.empty()) last = last_positions(object);
      if (last[field.key()] != position) continue;  // a later member of this name holds it
      best = hit;
      best_name = field.key();
    }
    return best;
  }
  dom::array array;
  if (!value.get_array().get(array)) {
    for (JsonValue element : array) {
      if (auto hit = search_key(element, key, accept)) return hit;
    }
  }
  return std::nullopt;
}

bool holds_unsigned(JsonValue value) { return as_unsigned(value).has_value(); }

std::optional<uint64_t> parse_unsigned_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// True when the digits of a JSON integer (no sign) stand for more than `limit`, given
// as digits without leading zeros.
bool exceeds(std::string_view digits, std::string_view limit) {
  if (digits.size() != limit.size()) return digits.size() > limit.size();
  return digits > limit;
}

// `text` with ".0" after every integer outside the 64-bit ranges (outside strings), so
// the reader takes them as the fractional numbers they count as; nothing when the text
// holds none.
std::optional<std::string> widen_out_of_range_integers(std::string_view text) {
  std::string widened;
  size_t copied = 0;
  bool in_text = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_text) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_text = false;
      }
      continue;
    }
    if (c == '"') {
      in_text = true;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) continue;
    size_t end = i + 1;
    bool integer = true;
    while (end < text.size() && std::string_view("0123456789.eE+-").find(text[end]) != std::string_view::npos) {
      if (text[end] == '.' || text[end] == 'e' || text[end] == 'E') integer = false;
      ++end;
    }
    std::string_view number = text.substr(i, end - i);
    bool negative = number.front() == '-';
    std::string_view digits = negative ? number.substr(1) : number;
    if (integer && exceeds(digits, negative ? "9223372036854775808" : "18446744073709551615")) {
      widened.append(text.substr(copied, end - copied));
      widened += ".0";
      copied = end;
    }
    i = end - 1;
  }
  if (copied == 0) return std::nullopt;
  widened.append(text.substr(copied));
  return widened;
}

}  // namespace

void ParsedJson::ParserDeleter::operator()(dom::parser* parser) const {
  if (parser->capacity() > kKeptParserCapacity || idle_parsers.size() >= kKeptParsers) {
    delete parser;
    return;
  }
  idle_parsers.emplace_back(parser);
}

std::optional<ParsedJson> ParsedJson::parse(std::string_view text) {
  ParsedJson parsed;
  parsed.parser_.reset(take_parser());
  simdjson::error_code error = parsed.parser_->parse(text.data(), text.size(), true).get(parsed.root_);
  if (error == simdjson::NUMBER_ERROR) {
    // The reader refuses integers beyond 64 bits; read them as fractions instead.
    if (auto widened = widen_out_of_range_integers(text)) {
      error = parsed.parser_->parse(widened->data(), widened->size(), true).get(parsed.root_);
    }
  }
  if (error) return std::nullopt;
  return parsed;
}

std::optional<ParsedJson> parse_line_object(std::string_view line) {
  // Most lines end with their object: when the stretch from the first "{" to the last
  // "}" is one valid object, it is the balanced object that the cut would find, and
  // the byte-by-byte cut is not needed.
  size_t open = line.find('{');
  size_t close = line.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  std::string_view stretch = line.substr(open, close - open + 1);
  if (auto whole = ParsedJson::parse(stretch); whole && whole->root().is_object()) return whole;
  auto object = extract_json_object(line);
  if (!object || object->size() == stretch.size()) return std::nullopt;
  return ParsedJson::parse(*object);
}

std::optional<JsonValue> member(JsonValue value, std::string_view key) {
  dom::object object;
  if (value.get_object().get(object)) return std::nullopt;
  return own_member(object, key);
}

std::optional<std::string_view> as_text(JsonValue value) {
  std::string_view text;
  if (value.get_string().get(text)) return std::nullopt;
  return text;
}

std::optional<uint64_t> as_unsigned(JsonValue value) {
  switch (value.type()) {
    case dom::element_type::INT64: {
      int64_t signed_value = value.get_int64().value_unsafe();
      if (signed_value < 0) return std::nullopt;
      return static_cast<uint64_t>(signed_value);
    }
    case dom::element_type::UINT64:
      return value.get_uint64().value_unsafe();
    default:
      return std::nullopt;
  }
}

std::optional<int64_t> as_integer(JsonValue value) {
  if (value.type() != dom::element_type::INT64) return std::nullopt;
  return value.get_int64().value_unsafe();
}

std::optional<uint32_t> as_low32(JsonValue value) {
  auto number = as_unsigned(value);
  if (!number) return std::nullopt;
  return static_cast<uint32_t>(*number);
}

std::optional<std::string_view> text_member(JsonValue value, std::string_view key) {
  auto found = member(value, key);
  return found ? as_text(*found) : std::nullopt;
}

std::optional<int64_t> integer_member(JsonValue value, std::string_view key) {
  auto found = member(value, key);
  return found ? as_integer(*found) : std::nullopt;
}

std::optional<uint32_t> low32_member(JsonValue value, std::string_view key) {
  auto found = member(value, key);
  return found ? as_low32(*found) : std::nullopt;
}

std::optional<dom::array> array_member(JsonValue value, std::string_view key) {
  auto found = member(value, key);
  dom::array array;
  if (!found || found->get_array().get(array)) return std::nullopt;
  return array;
}

std::optional<JsonValue> find_key_recursive(JsonValue value, std::string_view key) {
  return search_key(value, key, [](JsonValue) { return true; });
}

std::optional<std::string> find_text_recursive(JsonValue value, std::string_view key) {
  auto hit = search_key(value, key, [](JsonValue found) { return found.is_string(); });
  if (!hit) return std::nullopt;
  return std::string(*as_text(*hit));
}

std::optional<std::vector<uint64_t>> find_id_list_recursive(JsonValue value, std::string_view key) {
  auto holds_an_id = [](JsonValue found) {
    dom::array array;
    if (found.get_array().get(array)) return false;
    for (JsonValue element : array) {
      if (holds_unsigned(element)) return true;
    }
    return false;
  };
  auto hit = search_key(value, key, holds_an_id);
  if (!hit) return std::nullopt;
  std::vector<uint64_t> ids;
  dom::array list = hit->get_array().value_unsafe();
  for (JsonValue element : list) {
    if (auto id = as_unsigned(element)) ids.push_back(*id);
  }
  return ids;
}

std::optional<std::string> find_deck_summary_name(JsonValue value) {
  auto has_name = [](JsonValue found) { return text_member(found, "Name").has_value(); };
  auto hit = search_key(value, "CourseDeckSummary", has_name);
  if (!hit) return std::nullopt;
  return std::string(*text_member(*hit, "Name"));
}

JsonValue request_payload(JsonValue object, ParsedJson& storage) {
  if (auto request = text_member(object, "request")) {
    if (auto parsed = ParsedJson::parse(*request)) {
      storage = std::move(*parsed);
      return storage.root();
    }
  }
  return object;
}

std::optional<uint32_t> card_id_from_value(JsonValue value) {
  if (auto id = as_low32(value)) return id;
  if (auto text = as_text(value)) return parse_card_id_text(*text);
  return std::nullopt;
}

std::vector<uint32_t> parse_card_id_list(JsonValue value) {
  std::vector<uint32_t> ids;
  if (auto id = as_low32(value)) {
    ids.push_back(*id);
  } else if (auto text = as_text(value)) {
    size_t start = 0;
    while (start <= text->size()) {
      size_t comma = text->find(',', start);
      if (comma == std::string_view::npos) comma = text->size();
      if (auto piece_id = parse_card_id_text(text->substr(start, comma - start))) ids.push_back(*piece_id);
      start = comma + 1;
    }
  } else if (dom::array list; !value.get_array().get(list)) {
    for (JsonValue element : list) {
      if (auto element_id = card_id_from_value(element)) ids.push_back(*element_id);
    }
  }
  return ids;
}

std::optional<uint64_t> integer_from_number_or_text(JsonValue value) {
  if (auto number = as_unsigned(value)) return number;
  if (auto text = as_text(value)) return parse_unsigned_text(*text);
  return std::nullopt;
}

std::optional<JsonValue> find_player_by_seat(dom::array players, int64_t seat) {
  for (JsonValue player : players) {
    if (integer_member(player, "systemSeatId") == seat) return player;
  }
  return std::nullopt;
}

std::optional<JsonValue> find_other_player(dom::array players, int64_t seat) {
  for (JsonValue player : players) {
    if (integer_member(player, "systemSeatId") != seat) return player;
  }
  return std::nullopt;
}

std::optional<JsonValue> GameResults::next_game_result() {
  while (it_ != end_) {
    JsonValue result = *it_;
    ++it_;
    if (text_member(result, "scope") == "MatchScope_Game") return result;
  }
  return std::nullopt;
}

std::optional<JsonValue> last_match_result(dom::array results) {
  std::optional<JsonValue> last;
  for (JsonValue result : results) {
    if (text_member(result, "scope") == "MatchScope_Match") last = result;
  }
  return last;
}

}  // namespace quor::log

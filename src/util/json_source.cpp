#include "util/json_source.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace quor::util::json::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the UTF-8 sequence that starts at `p`, or nullptr when it is not a valid,
// shortest encoding of a Unicode scalar value.
const char* utf8_sequence_end(const char* p, const char* end) {
  auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p[i]); };
  auto in = [&](std::ptrdiff_t i, unsigned lo, unsigned hi) {
    return p + i < end && byte(i) >= lo && byte(i) <= hi;
  };
  unsigned char lead = byte(0);
  if (lead < 0x80) return p + 1;
  if (lead < 0xC2) return nullptr;
  if (lead < 0xE0) return in(1, 0x80, 0xBF) ? p + 2 : nullptr;
  if (lead < 0xF0) {
    unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
    unsigned hi = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    return in(1, lo, hi) && in(2, 0x80, 0xBF) ? p + 3 : nullptr;
  }
  if (lead < 0xF5) {
    unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
    unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return in(1, lo, hi) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? p + 4 : nullptr;
  }
  return nullptr;
}

// Whether any of the eight bytes at p is a quotation mark, a backslash, a control
// character or not ASCII (the bytes a string scan must look at one by one).
bool has_special_byte(const char* p) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highs = 0x8080808080808080;
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  auto has_zero = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
  std::uint64_t quote = has_zero(v ^ (ones * '"'));
  std::uint64_t backslash = has_zero(v ^ (ones * '\\'));
  std::uint64_t control = (v - ones * 0x20) & ~v & highs;
  return ((quote | backslash | control) | (v & highs)) != 0;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// For a number that from_chars found out of range: true when its magnitude is at
// least 1 (so it overflowed), false when it is tiny (so it underflowed).
bool magnitude_at_least_one(std::string_view text) {
  std::size_t i = text.front() == '-' ? 1 : 0;
  std::int64_t exponent10 = 0;
  bool found = false;
  std::size_t integer_digits = 0;
  std::size_t first_nonzero = 0;
  for (; i < text.size() && is_digit(text[i]); ++i, ++integer_digits) {
    if (!found && text[i] != '0') {
      found = true;
      first_nonzero = integer_digits;
    }
  }
  if (found) exponent10 = static_cast<std::int64_t>(integer_digits - first_nonzero) - 1;
  if (i < text.size() && text[i] == '.') {
    std::int64_t place = 0;
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      --place;
      if (!found && text[i] != '0') {
        found = true;
        exponent10 = place;
      }
    }
  }
  if (!found) return false;
  std::int64_t explicit_exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      if (explicit_exponent < 1'000'000'000) explicit_exponent = explicit_exponent * 10 + (text[i] - '0');
    }
    if (negative) explicit_exponent = -explicit_exponent;
  }
  return exponent10 + explicit_exponent >= 0;
}

template <class F>
bool parse_floating(std::string_view text, F& out) {
  F value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    if (magnitude_at_least_one(text)) return false;
    value = text.front() == '-' ? -F{0} : F{0};
  }
  out = value;
  return true;
}

}  // namespace

bool parse_u64(std::string_view digits, std::uint64_t& out) {
  std::uint64_t value = 0;
  for (char c : digits) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

bool parse_double(std::string_view text, double& out) { return parse_floating(text, out); }
bool parse_float(std::string_view text, float& out) { return parse_floating(text, out); }

std::string describe_string(std::string_view text) {
  // Escaped the way serde's messages show a string.
  std::string out = "string \"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char buffer[16];
          auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int>(c), 16);
          out += "\\u{";
          out.append(buffer, end);
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_number(const Number& number) {
  if (number.kind != NumberKind::fractional) return "integer `" + std::string(number.text) + "`";
  double value = 0;
  parse_double(number.text, value);
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string shown(buffer, end);
  if (std::isfinite(value) && shown.find_first_of(".e") == std::string::npos) shown += ".0";
  return "floating point `" + shown + "`";
}

std::string expected_one_of(const std::vector<std::string_view>& names, std::string_view none) {
  if (names.empty()) return std::string(none);
  auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  if (names.size() == 1) return "expected " + quoted(names[0]);
  if (names.size() == 2) return "expected " + quoted(names[0]) + " or " + quoted(names[1]);
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted(names[i]);
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// TextSource

TextSource::TextSource(std::string_view text)
    : begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()), line_start_(text.data()) {}

Position TextSource::stopped() const { return {line_, static_cast<std::uint32_t>(cur_ - line_start_)}; }

Position TextSource::next_position() const {
  return {line_, static_cast<std::uint32_t>(cur_ - line_start_ + 1)};
}

bool TextSource::fail_peek(std::string_view message) {
  return cur_ == end_ ? fail(message) : fail_at_byte(cur_, message);
}

bool TextSource::fail_at_byte(const char* byte, std::string_view message) {
  return fail_at(message, {line_, static_cast<std::uint32_t>(byte - line_start_ + 1)});
}

bool TextSource::expect_literal(std::string_view literal) {
  for (char expected : literal) {
    if (cur_ == end_) return fail("EOF while parsing a value");
    if (*cur_ != expected) return fail_at_byte(cur_, "expected ident");
    ++cur_;
  }
  return true;
}

bool TextSource::read_null() { return expect_literal("null"); }

bool TextSource::read_bool(bool& value) {
  value = *cur_ == 't';
  return expect_literal(value ? "true" : "false");
}

bool TextSource::read_number(Number& number) {
  const char* start = cur_;
  const char* p = cur_;
  NumberKind kind = NumberKind::non_negative_integer;
  bool has_exponent = false;
  auto digits = [&] {
    while (p != end_ && is_digit(*p)) ++p;
  };
  // Each part must begin with a digit.
  auto need_digit = [&] {
    if (p == end_) {
      cur_ = p;
      return fail("EOF while parsing a value");
    }
    if (!is_digit(*p)) return fail_at_byte(p, "invalid number");
    return true;
  };
  if (*p == '-') {
    kind = NumberKind::negative_integer;
    ++p;
  }
  if (!need_digit()) return false;
  if (*p == '0') {
    ++p;
    if (p != end_ && is_digit(*p)) return fail_at_byte(p, "invalid number");
  } else {
    digits();
  }
  if (p != end_ && *p == '.') {
    kind = NumberKind::fractional;
    ++p;
    if (!need_digit()) return false;
    digits();
  }
  if (p != end_ && (*p == 'e' || *p == 'E')) {
    kind = NumberKind::fractional;
    has_exponent = true;
    ++p;
    if (p != end_ && (*p == '+' || *p == '-')) ++p;
    if (!need_digit()) return false;
    digits();
  }
  cur_ = p;
  number = {std::string_view(start, static_cast<std::size_t>(p - start)), kind};
  // Only an exponent or a very long number can exceed the range of a double.
  if (has_exponent || p - start > 300) {
    double ignored;
    if (!parse_double(number.text, ignored)) return fail("number out of range");
  }
  return true;
}

bool TextSource::read_string(std::string_view& value) {
  const char* start = ++cur_;
  const char* p = start;
  for (;;) {
    // Eight plain ASCII bytes at a time; anything else goes through the loop below.
    while (end_ - p >= 8 && !has_special_byte(p)) p += 8;
    if (p == end_) {
      cur_ = p;
      return fail("EOF while parsing a string");
    }
    auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      value = std::string_view(start, static_cast<std::size_t>(p - start));
      cur_ = p + 1;
      return true;
    }
    if (c == '\\') {
      cur_ = p;
      if (!read_escaped(start)) return false;
      value = scratch_;
      return true;
    }
    if (c < 0x20) return fail_at_byte(p, "control character (\\u0000-\\u001F) found while parsing a string");
    if (c < 0x80) {
      ++p;
      continue;
    }
    const char* next = utf8_sequence_end(p, end_);
    if (next == nullptr) return fail_at_byte(p, "invalid unicode code point");
    p = next;
  }
}

// The slow path of read_string: the string holds an escape at cur_.
bool TextSource::read_escaped(const char* start) {
  scratch_.assign(start, cur_);
  const char* p = cur_;
  for (;;) {
    if (p == end_) {
      cur_ = p;
      return fail("EOF while parsing a string");
    }
    auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      cur_ = p + 1;
      return true;
    }
    if (c == '\\') {
      if (!read_escape(p)) return false;
      continue;
    }
    if (c < 0x20) return fail_at_byte(p, "control character (\\u0000-\\u001F) found while parsing a string");
    const char* next = utf8_sequence_end(p, end_);
    if (next == nullptr) return fail_at_byte(p, "invalid unicode code point");
    scratch_.append(p, next);
    p = next;
  }
}

bool TextSource::read_hex4(const char*& p, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i, ++p) {
    if (p == end_) {
      cur_ = p;
      return fail("EOF while parsing a string");
    }
    char c = *p;
    std::uint32_t digit;
    if (is_digit(c)) digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else return fail_at_byte(p, "invalid escape");
    value = value * 16 + digit;
  }
  return true;
}

// Decodes the escape at p (a backslash) into scratch_ and moves p past it.
bool TextSource::read_escape(const char*& p) {
  ++p;
  if (p == end_) {
    cur_ = p;
    return fail("EOF while parsing a string");
  }
  char c = *p++;
  switch (c) {
    case '"': scratch_ += '"'; return true;
    case '\\': scratch_ += '\\'; return true;
    case '/': scratch_ += '/'; return true;
    case 'b': scratch_ += '\b'; return true;
    case 'f': scratch_ += '\f'; return true;
    case 'n': scratch_ += '\n'; return true;
    case 'r': scratch_ += '\r'; return true;
    case 't': scratch_ += '\t'; return true;
    case 'u': break;
    default: return fail_at_byte(p - 1, "invalid escape");
  }
  std::uint32_t cp;
  if (!read_hex4(p, cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at_byte(p - 1, "lone leading surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A leading surrogate must be followed by an escaped trailing one.
    if (p == end_ || *p != '\\' || p + 1 == end_ || p[1] != 'u') {
      return fail_at_byte(p == end_ ? p - 1 : p, "unexpected end of hex escape");
    }
    p += 2;
    std::uint32_t low;
    if (!read_hex4(p, low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail_at_byte(p - 1, "lone leading surrogate in hex escape");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(scratch_, cp);
  return true;
}

bool TextSource::enter(bool object) {
  ++cur_;
  if (++depth_ > kMaxDepth) return fail("recursion limit exceeded");
  is_object_[static_cast<std::size_t>(depth_)] = object;
  started_[static_cast<std::size_t>(depth_)] = false;
  return true;
}

bool TextSource::begin_array() { return enter(false); }
bool TextSource::begin_object() { return enter(true); }

// Steps to the next item of the open list or object that `close` ends: past the closing
// character (more = false) or past the separating comma (more = true).
bool TextSource::next_item(char close, std::string_view eof_message, std::string_view separator_message,
                           bool& more) {
  skip_white_space();
  if (cur_ == end_) return fail_peek(eof_message);
  if (*cur_ == close) {
    ++cur_;
    --depth_;
    more = false;
    return true;
  }
  auto level = static_cast<std::size_t>(depth_);
  if (started_[level]) {
    if (*cur_ != ',') return fail_peek(separator_message);
    ++cur_;
    skip_white_space();
    if (cur_ == end_) return fail_peek("EOF while parsing a value");
    if (*cur_ == close) return fail_peek("trailing comma");
  } else {
    started_[level] = true;
  }
  more = true;
  return true;
}

bool TextSource::next_element(bool& more) {
  return next_item(']', "EOF while parsing a list", "expected `,` or `]`", more);
}

bool TextSource::next_member(bool& more, std::string_view& key) {
  if (!next_item('}', "EOF while parsing an object", "expected `,` or `}`", more)) return false;
  if (!more) return true;
  if (*cur_ != '"') return fail_peek("key must be a string");
  if (!read_string(key)) return false;
  key_end_ = stopped();
  skip_white_space();
  if (cur_ == end_) return fail_peek("EOF while parsing an object");
  if (*cur_ != ':') return fail_peek("expected `:`");
  ++cur_;
  more = true;
  return true;
}

bool TextSource::skip() {
  const int base = depth_;
  for (;;) {
    Kind kind{};
    if (!peek(kind)) return false;
    bool ok = true;
    switch (kind) {
      case Kind::null: ok = read_null(); break;
      case Kind::boolean: {
        bool ignored;
        ok = read_bool(ignored);
        break;
      }
      case Kind::number: {
        Number ignored;
        ok = read_number(ignored);
        break;
      }
      case Kind::string: {
        std::string_view ignored;
        ok = read_string(ignored);
        break;
      }
      case Kind::array: ok = begin_array(); break;
      case Kind::object: ok = begin_object(); break;
    }
    if (!ok) return false;
    // Close the containers that are done; stop at the next value to skip.
    for (;;) {
      if (depth_ == base) return true;
      bool more;
      std::string_view key;
      if (!(is_object_[static_cast<std::size_t>(depth_)] ? next_member(more, key) : next_element(more))) {
        return false;
      }
      if (more) break;
    }
  }
}

bool TextSource::finish() {
  skip_white_space();
  return cur_ == end_ || fail_peek("trailing characters");
}

bool TextSource::invalid_type(Kind kind, std::string_view expected, std::string_view name) {
  std::string message = "invalid type: ";
  switch (kind) {
    case Kind::null:
      if (!read_null()) return false;
      message += "null";
      break;
    case Kind::boolean: {
      bool value;
      if (!read_bool(value)) return false;
      message += value ? "boolean `true`" : "boolean `false`";
      break;
    }
    case Kind::number: {
      Number number;
      if (!read_number(number)) return false;
      message += describe_number(number);
      break;
    }
    case Kind::string: {
      std::string_view text;
      if (!read_string(text)) return false;
      message += describe_string(text);
      break;
    }
    case Kind::array: message += "sequence"; break;
    case Kind::object: message += "map"; break;
  }
  message += ", expected ";
  message += expected;
  message += name;
  return fail(message);
}

// ---------------------------------------------------------------------------------------
// ValueSource

namespace {
// Just before the value's first byte: where reading stops when a container is refused.
Position before(Position position) {
  return {position.line, position.column > 0 ? position.column - 1 : 0};
}
}  // namespace

ValueSource::ValueSource(const Value& root, bool last_wins)
    : current_(&root), last_wins_(last_wins), stopped_(before(root.position())) {}

bool ValueSource::begin_array() {
  Frame frame;
  auto elements = current_->elements();
  frame.elements = elements.data();
  frame.count = static_cast<std::uint32_t>(elements.size());
  frame.end = current_->end_position();
  stopped_ = current_->position();
  frames_.push_back(std::move(frame));
  return true;
}

bool ValueSource::next_element(bool& more) {
  Frame& frame = frames_.back();
  if (frame.index < frame.count) {
    current_ = &frame.elements[frame.index++];
    more = true;
  } else {
    stopped_ = frame.end;
    frames_.pop_back();
    more = false;
  }
  return true;
}

bool ValueSource::begin_object() {
  Frame frame;
  auto members = current_->members();
  frame.members = members.data();
  frame.count = static_cast<std::uint32_t>(members.size());
  frame.end = current_->end_position();
  if (last_wins_ && members.size() > 1) {
    // Mark every member whose key appears again later in the object.
    frame.superseded.assign(members.size(), false);
    std::unordered_set<std::string_view> later;
    for (std::size_t i = members.size(); i-- > 0;) {
      if (!later.insert(members[i].key).second) frame.superseded[i] = true;
    }
  }
  stopped_ = current_->position();
  frames_.push_back(std::move(frame));
  return true;
}

bool ValueSource::next_member(bool& more, std::string_view& key) {
  Frame& frame = frames_.back();
  while (frame.index < frame.count && !frame.superseded.empty() && frame.superseded[frame.index]) ++frame.index;
  if (frame.index < frame.count) {
    const Member& member = frame.members[frame.index++];
    key = member.key;
    key_end_ = member.key_end;
    stopped_ = member.key_end;
    current_ = &member.value;
    more = true;
  } else {
    stopped_ = frame.end;
    frames_.pop_back();
    more = false;
  }
  return true;
}

bool ValueSource::invalid_type(Kind kind, std::string_view expected, std::string_view name) {
  std::string message = "invalid type: ";
  if (kind == Kind::array || kind == Kind::object) {
    message += kind == Kind::array ? "sequence" : "map";
    stopped_ = before(current_->position());
  } else {
    message += describe(*current_);
    consume();
  }
  message += ", expected ";
  message += expected;
  message += name;
  return fail(message);
}

}  // namespace quor::util::json::detail

#pragma once

// Internal to the JSON readers: the two sources that the typed decoders of json_read.h
// pull values from. TextSource reads JSON text in one pass; ValueSource walks a parsed
// Document. Both offer the same calls and report the same messages at the same
// positions, so a record reads alike from text and from a document.
//
// Every call returns false once an error is recorded; the caller stops and takes the
// message with take_error(). "Where reading stopped" is the position of the last byte
// consumed: after a scalar its last byte, before a container's opening bracket the byte
// in front of it, and after a container its closing bracket.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json_document.h"

namespace quor::util::json::detail {

struct Number {
  std::string_view text;
  NumberKind kind = NumberKind::non_negative_integer;
};

// The error calls both sources share: every one records its message, positioned or not,
// and returns false. `Source` gives stopped(), where reading stopped.
template <class Source>
class SourceFailures {
 public:
  // Records `message` followed by where reading stopped; returns false.
  bool fail(std::string_view message) { return fail_at(message, static_cast<const Source&>(*this).stopped()); }
  // Records `message` positioned after the key that next_member() just read.
  bool fail_at_key(std::string_view message) { return fail_at(message, key_end_); }
  // Records `message` as it stands.
  bool fail_unpositioned(std::string message) {
    error_ = std::move(message);
    return false;
  }
  Position key_end() const { return key_end_; }
  std::string take_error() { return std::move(error_); }

 protected:
  bool fail_at(std::string_view message, Position where) {
    error_.assign(message);
    error_ += position_suffix(where);
    return false;
  }

  Position key_end_;
  std::string error_;
};

class TextSource : public SourceFailures<TextSource> {
 public:
  explicit TextSource(std::string_view text);

  // The kind of the next value (white space skipped); fails at the end of the text or
  // on a byte that cannot start a value.
  bool peek(Kind& kind) {
    skip_white_space();
    if (cur_ == end_) return fail_peek("EOF while parsing a value");
    switch (*cur_) {
      case 'n': kind = Kind::null; return true;
      case 't': case 'f': kind = Kind::boolean; return true;
      case '"': kind = Kind::string; return true;
      case '[': kind = Kind::array; return true;
      case '{': kind = Kind::object; return true;
      case '-': case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        kind = Kind::number;
        return true;
      default: return fail_peek("expected value");
    }
  }

  // Each read consumes the value that peek() looked at, which must be of that kind.
  bool read_null();
  bool read_bool(bool& value);
  bool read_number(Number& number);
  // The view stays valid until the next call.
  bool read_string(std::string_view& value);

  bool begin_array();
  // Moves to the next element (more = true) or consumes the closing bracket.
  bool next_element(bool& more);
  bool begin_object();
  // Reads the next key and its colon (more = true) or consumes the closing brace.
  bool next_member(bool& more, std::string_view& key);

  bool skip();
  // Parses the next value into a document and hands its root to `fn`.
  template <class Fn>
  bool visit_value(Fn&& fn) {
    Document document;
    if (!capture(document)) return false;
    return fn(document.root());
  }
  std::size_t size_hint() const { return 0; }

  // Fails with "trailing characters" unless only white space is left.
  bool finish();

  // "invalid type: <the next value>, expected <expected><name>"; consumes a scalar first.
  bool invalid_type(Kind kind, std::string_view expected, std::string_view name = {});

  Position stopped() const;
  // Where the value that peek() looked at begins.
  Position next_position() const;

 private:
  bool capture(Document& out);
  void skip_white_space() {
    while (cur_ != end_) {
      char c = *cur_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++cur_;
      } else if (c == '\n') {
        ++cur_;
        ++line_;
        line_start_ = cur_;
      } else {
        return;
      }
    }
  }
  bool fail_peek(std::string_view message);
  bool next_item(char close, std::string_view eof_message, std::string_view separator_message, bool& more);
  bool fail_at_byte(const char* byte, std::string_view message);
  bool expect_literal(std::string_view rest);
  bool read_escaped(const char* start);
  bool read_escape(const char*& p);
  bool read_hex4(const char*& p, std::uint32_t& value);
  bool enter(bool object);

  const char* begin_;
  const char* cur_;
  const char* end_;
  const char* line_start_;
  std::uint32_t line_ = 1;
  int depth_ = 0;
  // Per open container: whether it is an object, and whether it has had an element.
  std::bitset<kMaxDepth + 1> is_object_;
  std::bitset<kMaxDepth + 1> started_;
  std::string scratch_;
};

class ValueSource : public SourceFailures<ValueSource> {
 public:
  // With `last_wins`, a member whose key occurs again later in its object is passed
  // over, as if the document had been read into a map.
  ValueSource(const Value& root, bool last_wins);

  bool peek(Kind& kind) {
    kind = current_->kind();
    return true;
  }
  bool read_null() {
    consume();
    return true;
  }
  bool read_bool(bool& value) {
    value = current_->as_bool();
    consume();
    return true;
  }
  bool read_number(Number& number) {
    number = {current_->number_text(), current_->number_kind()};
    consume();
    return true;
  }
  bool read_string(std::string_view& value) {
    value = current_->as_string();
    consume();
    return true;
  }

  bool begin_array();
  bool next_element(bool& more);
  bool begin_object();
  bool next_member(bool& more, std::string_view& key);

  bool skip() {
    consume();
    return true;
  }
  template <class Fn>
  bool visit_value(Fn&& fn) {
    const Value& value = *current_;
    consume();
    return fn(value);
  }
  std::size_t size_hint() const { return frames_.empty() ? 0 : frames_.back().count; }

  bool invalid_type(Kind kind, std::string_view expected, std::string_view name = {});

  Position stopped() const { return stopped_; }

 private:
  struct Frame {
    const Value* elements = nullptr;
    const Member* members = nullptr;
    std::uint32_t index = 0;
    std::uint32_t count = 0;
    Position end;
    // With last_wins: members passed over because their key comes again.
    std::vector<bool> superseded;
  };
  void consume() { stopped_ = current_->end_position(); }

  const Value* current_;
  bool last_wins_;
  Position stopped_;
  std::vector<Frame> frames_;
};

// Serde-style descriptions of values for messages.
std::string describe_string(std::string_view text);
std::string describe_number(const Number& number);
// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`", or
// `none` ("there are no fields") for an empty list.
std::string expected_one_of(const std::vector<std::string_view>& names, std::string_view none);

// Number conversions on a valid JSON number text. Integers: false when out of range.
bool parse_u64(std::string_view digits, std::uint64_t& out);
// Floats: false when the magnitude is beyond the type's range; too small reads as zero.
bool parse_double(std::string_view text, double& out);
bool parse_float(std::string_view text, float& out);

// Positions are 32-bit: longer texts are refused.
bool text_too_large(std::string_view text);

}  // namespace quor::util::json::detail

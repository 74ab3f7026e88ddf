#pragma once

// Strict JSON documents.
//
// Use parse() when a reader needs what general JSON libraries hide: object members in
// written order with repeated keys kept, numbers exactly as written together with their
// kind, and the line and column of every value. Typed records are read with json_read.h
// (which reads text in one pass, without building a document); JSON is written with
// json_write.h, which also turns a document into a plain nlohmann value.
//
// The parser accepts exactly one JSON value (RFC 8259) surrounded by space, tab, line
// feed and carriage return. Strings must be valid UTF-8 and escapes must form whole
// characters (a lone surrogate is an error). Containers nest at most kMaxDepth deep, so
// hostile input gives an error rather than a stack overflow. A number whose magnitude is
// beyond the range of a double is an error; one too small for a double reads as zero.
//
// Positions: lines count from 1; columns count bytes from 1 within their line. Errors
// follow the wording "expected value at line 1 column 1" and name where reading stopped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quor::util::json {

// Deepest nesting of arrays and objects accepted anywhere.
inline constexpr int kMaxDepth = 128;

enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

// How a number was written: "3" is a non-negative integer, "-3" (and "-0") a negative
// integer, and anything with a fraction or an exponent ("3.0", "1e2") is fractional.
enum class NumberKind : std::uint8_t { non_negative_integer, negative_integer, fractional };

struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const Position&) const = default;
};

// " at line L column C", the suffix of every positioned error.
std::string position_suffix(Position position);

struct Member;

namespace detail {
class DocumentBuilder;
}

// One value of a document. Values are views into their Document and live as long as it.
// The typed accessors give an empty or zero result for a value of another kind.
class Value {
 public:
  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::null; }
  bool is_bool() const { return kind_ == Kind::boolean; }
  bool is_number() const { return kind_ == Kind::number; }
  bool is_string() const { return kind_ == Kind::string; }
  bool is_array() const { return kind_ == Kind::array; }
  bool is_object() const { return kind_ == Kind::object; }

  // Where the value's first and last bytes stand in the text.
  Position position() const { return begin_; }
  Position end_position() const { return end_; }

  bool as_bool() const { return kind_ == Kind::boolean && bool_value_; }

  NumberKind number_kind() const { return number_kind_; }
  // The number exactly as written ("3.0", "-0", "1e2").
  std::string_view number_text() const;
  // A non-negative integer that fits; nothing for any other value.
  std::optional<std::uint64_t> to_u64() const;
  // An integer (either sign) that fits; nothing for any other value.
  std::optional<std::int64_t> to_i64() const;
  // Any number, rounded to the nearest double; nothing for any other value.
  std::optional<double> to_double() const;

  // The decoded text of a string.
  std::string_view as_string() const;

  std::span<const Value> elements() const;
  // Members in written order, repeated keys included.
  std::span<const Member> members() const;
  // The last member with this key (the one most readers keep), or nullptr.
  const Value* find(std::string_view key) const;

 private:
  friend class detail::DocumentBuilder;

  const void* data_ = nullptr;
  std::uint32_t size_ = 0;
  Kind kind_ = Kind::null;
  NumberKind number_kind_ = NumberKind::non_negative_integer;
  bool bool_value_ = false;
  Position begin_;
  Position end_;
};

struct Member {
  std::string_view key;
  // Where the key's closing quotation mark stands; errors about a key are reported there.
  Position key_end;
  Value value;
};

// A parsed JSON text. Move-only; its values stay valid while it lives (also across moves).
class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  const Value& root() const { return root_; }

  // Fails with "trailing characters at line L column C" when anything but white space
  // followed the value in the text (see parse_first). Always succeeds for parse().
  Status check_end() const;

 private:
  friend class detail::DocumentBuilder;

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* free_ = nullptr;
  std::size_t free_size_ = 0;
  Value root_;
  std::string trailing_error_;
};

// Parses a whole text: one value and nothing after it but white space.
Result<Document> parse(std::string_view text);

// Parses the first value of `text` and notes, without failing, whether anything but
// white space follows; Document::check_end() reports it. For readers that must report
// problems of the value itself before trailing characters.
Result<Document> parse_first(std::string_view text);

// How serde-style messages name a value: `string "x"`, "integer `5`",
// "floating point `3.0`", "boolean `true`", "null", "sequence", "map".
std::string describe(const Value& value);

}  // namespace quor::util::json

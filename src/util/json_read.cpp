/*
 * Holds the parts of the typed readers that do not depend on the type being read: error wording
 * and integer range checks. The message helpers return text without a position, while fail_at()
 * and invalid_type() add one themselves because a custom reader's error is passed on unchanged.
 * The number checks report failure as a bool, leaving the caller to choose the message.
 */
#include "util/json_read.h"

namespace quor::util::json {

std::unexpected<std::string> fail_at(const Value& value, std::string_view message) {
  return fail(std::string(message) + position_suffix(value.end_position()));
}

std::unexpected<std::string> invalid_type(const Value& value, std::string_view expected) {
  // Read from text, a container is refused before its bracket and a scalar after itself.
  bool container = value.is_array() || value.is_object();
  Position start = value.position();
  // An array at column 5 is reported at column 4, and the string "x" starting there at column 7,
  // its closing quote. The test for 0 keeps the unsigned column from wrapping.
  Position at = container ? Position{start.line, start.column > 0 ? start.column - 1 : 0} : value.end_position();
  return fail("invalid type: " + describe(value) + ", expected " + std::string(expected) + position_suffix(at));
}

namespace detail {

std::string field_message(std::string_view what, std::string_view key) {
  std::string out(what);
  out += " `";
  out += key;
  out += '`';
  return out;
}

std::string unknown_message(std::string_view what, std::string_view key, const std::vector<std::string_view>& names,
                            std::string_view none) {
  return field_message(what, key) + ", " + expected_one_of(names, none);
}

// `position` is the index of the first required field without an element, not always the array's
// length: with field 1 optional and field 2 required, a one-element array gives "invalid length
// 2".
std::string length_message(std::size_t position, std::string_view record, std::size_t fields) {
  return "invalid length " + std::to_string(position) + ", expected struct " + std::string(record) + " with " +
         std::to_string(fields) + " elements";
}

std::string too_long_message(std::size_t length) {
  return "invalid length " + std::to_string(length) + ", expected fewer elements in array";
}

std::string integer_error(const Number& number, std::string_view expected) {
  // For u8, 3.0 is an invalid type, while 300 and -1 are integers with an invalid value.
  const char* problem = number.kind == NumberKind::fractional ? "invalid type: " : "invalid value: ";
  return problem + describe_number(number) + ", expected " + std::string(expected);
}

std::string invalid_key_message(std::string_view key, std::string_view expected) {
  return "invalid value: " + describe_string(key) + ", expected " + std::string(expected);
}

bool number_to_unsigned(const Number& number, std::uint64_t max, std::uint64_t& out) {
  std::uint64_t value;
  // `value` is compared only after parse_u64() has set it, and `out` stays untouched on failure.
  if (number.kind != NumberKind::non_negative_integer || !parse_u64(number.text, value) || value > max) return false;
  out = value;
  return true;
}

bool number_to_signed(const Number& number, std::int64_t min, std::int64_t max, std::int64_t& out) {
  if (number.kind == NumberKind::fractional) return false;
  bool negative = number.kind == NumberKind::negative_integer;
  std::uint64_t magnitude;
  if (!parse_u64(negative ? number.text.substr(1) : number.text, magnitude)) return false;
  if (!negative) {
    if (magnitude > static_cast<std::uint64_t>(max)) return false;
    out = static_cast<std::int64_t>(magnitude);
    return true;
  }
  // -min as unsigned, without overflowing for the smallest int64.
  if (magnitude > static_cast<std::uint64_t>(-(min + 1)) + 1) return false;
  // For an 8-bit target min is -128 and the limit above is 127 + 1, so "-128" passes and "-129"
  // does not.
  out = static_cast<std::int64_t>(0 - magnitude);
  return true;
}

bool integer_key(std::string_view key, Number& out) {
  std::string_view digits = key;
  NumberKind kind = NumberKind::non_negative_integer;
  if (!digits.empty() && digits.front() == '-') {
    kind = NumberKind::negative_integer;
    digits.remove_prefix(1);
  }
  // Refuses "", "-" and "05" but accepts "0" and "-0". As "-0" is a negative integer, unsigned
  // maps refuse it, and signed maps read it as 0, a duplicate of "0".
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  // The text keeps its minus sign, which number_to_signed() strips, and is a view into `key`.
  // Range is not checked here.
  out = {key, kind};
  return true;
}

}  // namespace detail
}  // namespace quor::util::json

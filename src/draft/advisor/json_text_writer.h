#pragma once

// Internal to the advisor: appends compact JSON text straight into a byte buffer, keys in
// the order the caller writes them. Strings and numbers are formatted by the same JSON
// library as the value form, so both forms write the same digits and escapes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quor::draft::advisor::detail {

class JsonTextWriter {
 public:
  explicit JsonTextWriter(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Starts a member of the open object: the separator, the key and the colon.
  void key(std::string_view name);
  // Before an array element (the writers of elements call it themselves).
  void element();

  void string(std::string_view text);
  void optional_string(const std::optional<std::string>& text);
  void boolean(bool value);
  void unsigned_integer(uint64_t value);
  void number(double value);    // null when not finite
  void number(float value);     // its own shortest decimal; null when not finite
  void null();
  void string_list(std::span<const std::string> texts);

  // For a value that another writer appends to buffer(): call value_appended() after it.
  std::string& buffer() { return out_; }
  void value_appended() { first_ = false; }

 private:
  void separate();
  std::string& out_;
  bool first_ = true;  // no member or element written yet in the innermost open container
};

}  // namespace quor::draft::advisor::detail

#include "draft/advisor/json_text_writer.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "util/json_write.h"

namespace quor::draft::advisor::detail {

void JsonTextWriter::separate() {
  if (!first_) out_ += ',';
  first_ = false;
}

void JsonTextWriter::begin_object() {
  out_ += '{';
  first_ = true;
}

void JsonTextWriter::end_object() {
  out_ += '}';
  first_ = false;
}

void JsonTextWriter::begin_array() {
  out_ += '[';
  first_ = true;
}

void JsonTextWriter::end_array() {
  out_ += ']';
  first_ = false;
}

void JsonTextWriter::key(std::string_view name) {
  separate();
  string(name);
  out_ += ':';
  first_ = true;  // the value that follows needs no separator of its own
}

void JsonTextWriter::element() { separate(); }

void JsonTextWriter::string(std::string_view text) {
  out_ += util::json::dump_compact(nlohmann::json(text));
  first_ = false;
}

void JsonTextWriter::optional_string(const std::optional<std::string>& text) {
  if (text) {
    string(*text);
  } else {
    null();
  }
}

void JsonTextWriter::boolean(bool value) {
  out_ += value ? "true" : "false";
  first_ = false;
}

void JsonTextWriter::unsigned_integer(uint64_t value) {
  char digits[24];
  auto written = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, written.ptr);
  first_ = false;
}

void JsonTextWriter::number(double value) {
  out_ += util::json::dump_compact(util::json::value_number(value));
  first_ = false;
}

void JsonTextWriter::number(float value) {
  out_ += util::json::dump_compact(util::json::text_number(value));
  first_ = false;
}

void JsonTextWriter::null() {
  out_ += "null";
  first_ = false;
}

void JsonTextWriter::string_list(std::span<const std::string> texts) {
  begin_array();
  for (const std::string& text : texts) {
    element();
    string(text);
  }
  end_array();
}

}  // namespace quor::draft::advisor::detail

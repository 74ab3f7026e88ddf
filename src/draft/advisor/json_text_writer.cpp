#include "draft/advisor/json_text_writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "util/json_write.h"
#include "util/unicode.h"

namespace quor::draft::advisor::detail {
namespace {

// The escape of a byte below 0x20, a quotation mark or a reverse solidus, as the JSON
// library writes it; none for every other byte.
std::string_view escape_of(unsigned char byte) {
  static constexpr std::array<std::string_view, 32> kControls = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  if (byte < 0x20) return kControls[byte];
  if (byte == '"') return "\\\"";
  if (byte == '\\') return "\\\\";
  return {};
}

// The length of the start of `text` that a JSON string holds as it is: plain ASCII, no
// control, quotation mark nor reverse solidus.
std::size_t plain_prefix(std::string_view text) {
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80) break;
  }
  return at;
}

// A finite double as the JSON library writes it: its shortest round-trip decimal (with
// ".0" for a whole number), through the library's own number writer.
void append_double(std::string& out, double value) {
  std::array<char, 64> digits{};
  char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), end);
}

}  // namespace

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

// Written here, byte for byte as the JSON library writes it, without a JSON value in
// between. Text that is not valid UTF-8 goes through the library instead, which replaces
// each invalid sequence as its own rules say; UTF-8 is checked only for text that holds a
// byte above ASCII.
void JsonTextWriter::string(std::string_view text) {
  first_ = false;
  // Nearly every text, and every key, is plain: appended whole.
  if (plain_prefix(text) == text.size()) {
    const std::size_t at = out_.size();
    out_.resize(at + text.size() + 2);
    char* bytes = out_.data() + at;
    bytes[0] = '"';
    text.copy(bytes + 1, text.size());
    bytes[text.size() + 1] = '"';
    return;
  }
  const std::size_t start = out_.size();
  out_ += '"';
  bool ascii = true;
  std::size_t run = 0;  // the start of the bytes not yet appended, none of which needs an escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      ascii = false;
      continue;
    }
    const std::string_view escape = escape_of(byte);
    if (escape.empty()) continue;
    out_.append(text.substr(run, i - run));
    out_ += escape;
    run = i + 1;
  }
  out_.append(text.substr(run));
  out_ += '"';
  if (!ascii && !util::is_valid_utf8(text)) {
    out_.resize(start);
    out_ += util::json::dump_compact(nlohmann::json(text));
  }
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
  if (std::isfinite(value)) {
    append_double(out_, value);
  } else {
    out_ += "null";
  }
  first_ = false;
}

void JsonTextWriter::number(float value) {
  // The text form's float: the double nearest to the float's shortest decimal.
  const nlohmann::ordered_json widened = util::json::text_number(value);
  if (widened.is_number_float()) {
    append_double(out_, widened.get<double>());
  } else {
    out_ += "null";
  }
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

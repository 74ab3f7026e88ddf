/*
 * Turns a parsed JSON value into one fixed text, so that the same value with the same number types
 * gives the same bytes. canonical_json_text passes an empty string by reference to append_value,
 * which walks the value depth first and appends through the string, integer and double writers.
 * The first value that has no JSON text stops the walk, and the half-written string is dropped in
 * favour of the error. canonical_double can also be called by itself and has no failure path.
 */
#include "draft/power/canonical_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace quor::draft::power::detail {
namespace {

void append_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    // The unsigned copy keeps bytes from 0x80 up out of the control-character test where char is
    // signed, so UTF-8 sequences are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          // The high half is 0 or 1 here: byte 0x1f ends as 001f.
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

template <class Integer>
void append_integer(Integer value, std::string& out) {
  // The longest 64-bit integer takes 20 characters, sign included, so the conversion cannot run
  // out of room and its error code needs no check.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

Status append_value(const nlohmann::json& value, std::string& out) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: out += "null"; return {};
    case Type::boolean: out += value.get<bool>() ? "true" : "false"; return {};
    case Type::number_integer: append_integer(value.get<int64_t>(), out); return {};
    case Type::number_unsigned: append_integer(value.get<uint64_t>(), out); return {};
    case Type::number_float: out += canonical_double(value.get<double>()); return {};
    case Type::string: append_string(value.get_ref<const std::string&>(), out); return {};
    case Type::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (auto written = append_value(element, out); !written) return written;
      }
      out.push_back(']');
      return {};
    }
    case Type::object: {
      // The object's members live in a std::map ordered by std::string comparison, which
      // compares bytes as unsigned char: ascending byte order of the UTF-8 keys.
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(key, out);
        out.push_back(':');
        if (auto written = append_value(member, out); !written) return written;
      }
      out.push_back('}');
      return {};
    }
    case Type::binary:
    case Type::discarded: break;
  }
  return fail("value cannot be written as JSON text");
}

}  // namespace

std::string canonical_double(double value) {
  if (!std::isfinite(value)) return "null";
  // Both zeros compare equal to 0.0; signbit is what still tells them apart.
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

  // The shortest round-trip digits, read off the scientific form "-d.ddde+XX".
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e_at = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e_at);
  std::string out;
  if (mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  // For 1200.0 the scientific form is 1.2e+03, which leaves the digits 12 and the exponent 3.
  const int exponent = std::atoi(std::string(scientific.substr(e_at + 1)).c_str());

  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      // 0.012 has the digits 12 and exponent -2, so one zero goes between the point and the
      // digits.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else if (digits.size() > static_cast<std::size_t>(exponent) + 1) {
      // 30.5 has the digits 305 and exponent 1, so two digits come before the point.
      out.append(digits, 0, static_cast<std::size_t>(exponent) + 1);
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(exponent) + 1);
    } else {
      out += digits;
      // 1200.0 needs two zeros after its digits 12; the ".0" keeps it distinct from the integer
      // 1200.
      out.append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
      out += ".0";
    }
    return out;
  }
  out.push_back(digits.front());
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  // Written as a plain integer, the exponent loses its padding: 1e-07 becomes 1e-7.
  append_integer(std::abs(exponent), out);
  return out;
}

Result<std::string> canonical_json_text(const nlohmann::json& value) {
  std::string out;
  if (auto written = append_value(value, out); !written) return std::unexpected(written.error());
  return out;
}

}  // namespace quor::draft::power::detail

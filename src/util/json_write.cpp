#include "util/json_write.h"

#include <charconv>
#include <cmath>

namespace quor::util::json {
namespace {

constexpr auto kReplaceInvalidUtf8 = nlohmann::json::error_handler_t::replace;

template <class Json>
Json finite_or_null(double number) {
  if (!std::isfinite(number)) return Json(nullptr);
  return Json(number);
}

// The double nearest to the float's shortest decimal. The writer prints a double as its
// shortest round-trip decimal, which for this double is the float's own digits.
double shortest_decimal_of(float number) {
  char digits[32];
  auto written = std::to_chars(digits, digits + sizeof digits, number);
  double widened = number;
  std::from_chars(digits, written.ptr, widened);
  return widened;
}

}  // namespace

nlohmann::json value_number(float number) { return finite_or_null<nlohmann::json>(number); }
nlohmann::json value_number(double number) { return finite_or_null<nlohmann::json>(number); }

nlohmann::ordered_json text_number(float number) {
  if (!std::isfinite(number)) return nullptr;
  return shortest_decimal_of(number);
}
nlohmann::ordered_json text_number(double number) { return finite_or_null<nlohmann::ordered_json>(number); }

std::string dump_compact(const nlohmann::json& value) { return value.dump(-1, ' ', false, kReplaceInvalidUtf8); }
std::string dump_compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, kReplaceInvalidUtf8);
}
std::string dump_pretty(const nlohmann::json& value) { return value.dump(2, ' ', false, kReplaceInvalidUtf8); }
std::string dump_pretty(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, kReplaceInvalidUtf8);
}

nlohmann::json to_value_form(const Value& value) {
  switch (value.kind()) {
    case Kind::null: return nullptr;
    case Kind::boolean: return value.as_bool();
    case Kind::number:
      // Integers stay integers while they fit; beyond that, and with a fraction, doubles.
      if (value.number_kind() == NumberKind::non_negative_integer) {
        if (auto whole = value.to_u64()) return *whole;
      } else if (value.number_kind() == NumberKind::negative_integer) {
        if (auto whole = value.to_i64()) return *whole;
      }
      return value.to_double().value_or(0.0);
    case Kind::string: return std::string(value.as_string());
    case Kind::array: {
      nlohmann::json out = nlohmann::json::array();
      for (const Value& element : value.elements()) out.push_back(to_value_form(element));
      return out;
    }
    case Kind::object: {
      nlohmann::json out = nlohmann::json::object();
      for (const Member& member : value.members()) out[std::string(member.key)] = to_value_form(member.value);
      return out;
    }
  }
  return nullptr;
}

}  // namespace quor::util::json

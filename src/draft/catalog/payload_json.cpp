/*
 * Lets payload readers look up members and test values without separate null checks, since a
 * missing member counts as a mismatch or as no number.
 */
#include "draft/catalog/payload_json.h"

namespace quor::draft::catalog::detail {

std::map<std::string_view, const util::json::Value*> members_by_name(const util::json::Value& object) {
  std::map<std::string_view, const util::json::Value*> members;
  // Keys and pointers are borrowed from the object, which must outlive the map.
  for (const auto& member : object.members()) members[member.key] = &member.value;
  return members;
}

bool is_string_equal(const util::json::Value* value, std::string_view expected) {
  return value != nullptr && value->is_string() && value->as_string() == expected;
}

std::optional<double> number_value(const util::json::Value* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->to_double();
}

}  // namespace quor::draft::catalog::detail

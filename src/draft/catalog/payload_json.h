#pragma once

// Helpers for reading payload documents. Internal to the catalog library.

#include <map>
#include <optional>
#include <string_view>

#include "util/json_document.h"

namespace quor::draft::catalog::detail {

// The members of an object by name in ascending byte order; a repeated name keeps its
// last value, as a map-based JSON value would.
std::map<std::string_view, const util::json::Value*> members_by_name(const util::json::Value& object);

// Whether the value is present, a string, and exactly `expected`.
bool is_string_equal(const util::json::Value* value, std::string_view expected);

// A number as a 64-bit float, whatever its JSON form; nothing for any other value.
std::optional<double> number_value(const util::json::Value* value);

}  // namespace quor::draft::catalog::detail

#pragma once

// The canonical JSON text of the catalog hash, exposed for its tests.

#include <string>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace quor::draft::power::detail {

// No white space; object members in ascending byte order of their keys; only the quotation
// mark, the backslash and bytes below 0x20 escaped; integers as digits; doubles as the
// shortest round-trip digits, plain for decimal exponents -5..15 (0.012, 1200.0) and
// otherwise as 1e-7 or 1.5e+16. Fails only for values that JSON text cannot hold.
Result<std::string> canonical_json_text(const nlohmann::json& value);

// One double in the canonical form ("0.0", "-0.0", "30.5", "1e-7"); null when not finite.
std::string canonical_double(double value);

}  // namespace quor::draft::power::detail

#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace quor::draft::power {

// The catalog hash of a power payload: SHA-256 over the tag "quor-power-bundle-v1", the set
// code, the format and the canonical JSON texts of `ratings` and `cards` (a zero byte after
// each of the first four), as 64 lower-case hex digits. It must match the publisher's hash
// byte for byte, so the canonical text is written here, not by a general-purpose writer.
Result<std::string> power_catalog_hash(std::string_view set, std::string_view format, const nlohmann::json& ratings,
                                       const nlohmann::json& cards);

}  // namespace quor::draft::power

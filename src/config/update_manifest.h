#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "util/result.h"

namespace quor::config {

// Semantic Versioning precedence: major, minor and patch as numbers, then a
// version with a pre-release below the same one without, pre-release identifiers
// compared one by one (numbers as numbers, below words), and the build metadata
// as a last tie-breaker. Negative, zero or positive like strcmp.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

// The keys of this system's packages in a manifest's `platforms`, most specific first.
inline constexpr std::string_view kPlatformKeys[] = {"linux-x86_64-bin", "linux-x86_64"};

// What a manifest offers, when its version is newer than the running one.
struct OfferedUpdate {
  std::string version;  // as the manifest wrote it, leading "v" characters included
  SemanticVersion parsed;
  std::optional<std::string> pub_date;
  std::optional<std::string> notes;
  std::string url;        // the package
  std::string signature;  // base64 of the package's signature file
};

// Reads a manifest (the JSON object served at the update endpoint) against the
// running version. Nothing when it offers no newer version; an error when it is not
// a manifest (not JSON or too deeply nested, no version or not a semantic one, a
// `pub_date` that is not RFC 3339, no package for `platform_keys` in `platforms`,
// or neither `platforms` nor both `url` and `signature`).
Result<std::optional<OfferedUpdate>> read_update_manifest(std::string_view body, const SemanticVersion& running,
                                                          std::span<const std::string_view> platform_keys = kPlatformKeys);

}  // namespace quor::config

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pages/embedded_assets.h"
#include "platform/bridge.h"
#include "platform/desktop.h"
#include "platform/window_options.h"
#include "util/program_version.h"
#include "util/result.h"

namespace quor::config {

inline constexpr std::string_view kProductName = "Quor";
inline constexpr std::string_view kVersion = util::kProgramVersion;
// The publisher's web domain, top-level label first.
inline constexpr std::string_view kIdentifier = "app.quor";
inline constexpr std::string_view kPackageName = "quor-overlay";

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre_release;  // after "-", empty when none
  std::string build;        // after "+", empty when none
  bool operator==(const SemanticVersion&) const = default;
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]" with numbers without leading zeros.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Where the self-update looks and the key its packages must be signed with. Both
// are build settings (QUOR_UPDATE_ENDPOINT, QUOR_UPDATE_PUBLIC_KEY); a build
// without a key refuses every update check.
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string public_key;  // base64 of a minisign public-key file
};

// The Ed25519 key inside the configured public-key text.
struct UpdateKey {
  std::string key_id;      // 8 bytes
  std::string public_key;  // 32 bytes
};

// Reads the configured key text: base64 of two lines, a comment and the base64 of
// "Ed", the key id and the key. Fails on anything else, and on an empty text.
Result<UpdateKey> parse_update_key(std::string_view key_text);

// Succeeds only when an update check may run: one https endpoint without a query
// and a well-formed public key. Every failure is a refusal, never a skipped check.
Status check_updater_settings(const UpdaterSettings& settings);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string package_name;
};

// The fixed description of the program, built once at start-up.
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  platform::WindowOptions main_window;  // the one window the configuration declares
  UpdaterSettings updater;
};

struct GeneratedContext {
  AppConfig config;
  PackageInfo package;
  pages::AssetTable assets;
  platform::AccessRules access;
  std::string window_icon_png;  // the default window icon
};

// The configuration's identity, `main` window and update settings.
AppConfig app_config();

// The whole context record from the embedded asset table. Throws std::runtime_error
// when a constant of the program is unusable (a version that does not parse).
GeneratedContext build_generated_context(const pages::AssetTable& assets);

// The asset table as the desktop layer serves it: request path to bytes and type.
platform::AssetSource asset_source(const pages::AssetTable& assets);

// Hands the context to a desktop: identity, access rules and the update functions,
// which refuse to run while the update settings do not pass their check.
void apply_context(const GeneratedContext& context, platform::Desktop& desktop);

}  // namespace quor::config

#include "config/app_config.h"

#include <sodium.h>

#include <charconv>
#include <stdexcept>

#include "config/access_rules.h"
#include "config/app_windows.h"
#include "config/updater.h"

#ifndef QUOR_UPDATE_ENDPOINT
#define QUOR_UPDATE_ENDPOINT "https://updates.quor.app/latest.json"
#endif
#ifndef QUOR_UPDATE_PUBLIC_KEY
#define QUOR_UPDATE_PUBLIC_KEY ""
#endif

namespace quor::config {
namespace {

Result<uint64_t> version_number(std::string_view text) {
  uint64_t value = 0;
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return fail("bad version number '" + std::string(text) + "'");
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return fail("bad version number '" + std::string(text) + "'");
  return value;
}

bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

Result<std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0) {
    // A padded text is accepted too.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
      return fail("not base64");
    }
  }
  out.resize(length);
  return out;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  if (size_t plus = text.find('+'); plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    if (!valid_identifiers(version.build)) return fail("bad build part in version '" + std::string(text) + "'");
    text = text.substr(0, plus);
  }
  if (size_t dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = text.substr(dash + 1);
    if (!valid_identifiers(version.pre_release)) return fail("bad pre-release in version '" + std::string(text) + "'");
    text = text.substr(0, dash);
  }
  size_t first = text.find('.');
  size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return fail("version '" + std::string(text) + "' is not MAJOR.MINOR.PATCH");
  auto major = version_number(text.substr(0, first));
  auto minor = version_number(text.substr(first + 1, second - first - 1));
  auto patch = version_number(text.substr(second + 1));
  if (!major || !minor || !patch) return fail(!major ? major.error() : !minor ? minor.error() : patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

Result<UpdateKey> parse_update_key(std::string_view key_text) {
  if (key_text.empty()) return fail("no update public key is configured");
  if (sodium_init() < 0) return fail("the crypto library cannot start");
  auto file = base64_decode(key_text);
  if (!file) return fail("the update public key is not base64");
  // Two lines, each ending with a line feed: an untrusted comment, then the key.
  size_t first_end = file->find('\n');
  if (first_end == std::string::npos || file->back() != '\n' || file->find('\n', first_end + 1) != file->size() - 1) {
    return fail("the update public key is not a public-key file of two lines");
  }
  std::string key_line = file->substr(first_end + 1, file->size() - first_end - 2);
  auto key = base64_decode(key_line);
  if (!key || key->size() != 42 || key->substr(0, 2) != "Ed") {
    return fail("the update public key does not hold an Ed25519 key");
  }
  return UpdateKey{key->substr(2, 8), key->substr(10, 32)};
}

Status check_updater_settings(const UpdaterSettings& settings) {
  if (settings.endpoints.size() != 1) return fail("update checks need exactly one endpoint");
  const std::string& endpoint = settings.endpoints.front();
  if (!endpoint.starts_with("https://") || endpoint.find_first_of("?#") != std::string::npos) {
    return fail("the update endpoint must be an https address without a query");
  }
  if (auto key = parse_update_key(settings.public_key); !key) {
    return fail("update checks are disabled: " + key.error());
  }
  return {};
}

AppConfig app_config() {
  AppConfig config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;
  config.main_window = main_window();
  config.updater.endpoints = {QUOR_UPDATE_ENDPOINT};
  config.updater.public_key = QUOR_UPDATE_PUBLIC_KEY;
  return config;
}

GeneratedContext build_generated_context(const pages::AssetTable& assets) {
  GeneratedContext context;
  context.config = app_config();
  auto version = parse_semantic_version(context.config.version);
  if (!version) throw std::runtime_error("the application version does not parse: " + version.error());
  context.package = {context.config.product_name, *version, std::string(kPackageName)};
  context.assets = assets;
  context.access = app_access_rules();
  if (auto icon = assets.lookup("/assets/favicon.png")) context.window_icon_png = std::move(*icon);
  return context;
}

platform::AssetSource asset_source(const pages::AssetTable& assets) {
  return [assets](std::string_view path) -> std::optional<platform::Asset> {
    std::string key = pages::key_for_request_path(path);
    auto bytes = assets.lookup(key);
    if (!bytes) return std::nullopt;
    return platform::Asset{std::move(*bytes), std::string(pages::content_type_for(key))};
  };
}

void apply_context(const GeneratedContext& context, platform::Desktop& desktop) {
  desktop.set_app_info({context.config.product_name, context.config.version, context.config.identifier,
                        context.window_icon_png});
  desktop.set_access_rules(context.access);
  // The update functions refuse every call while the settings fail their check.
  UpdaterOptions options;
  options.settings = context.config.updater;
  options.running_version = context.config.version;
  provide_updater_functions(desktop, std::make_shared<Updater>(std::move(options)));
}

}  // namespace quor::config

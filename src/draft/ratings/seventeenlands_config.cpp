#include "draft/ratings/seventeenlands_config.h"

#include <array>
#include <nlohmann/json.hpp>
#include <set>

#include "draft/ratings/token_protection.h"
#include "util/file_read.h"
#include "util/file_replace.h"

namespace quor::draft::ratings {
namespace {

using Json = nlohmann::json;

// Deeper JSON than this is not a settings file; refusing it bounds the parser's work.
constexpr int kMaxNesting = 32;

// A settings file is a few hundred bytes; anything far bigger is not one.
constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;

struct Unreadable {};

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Parses the file's text; none when it is not one JSON object whose declared keys
// each occur at most once.
std::optional<Json> parse_settings_object(const std::string& text) {
  static const std::set<std::string> kDeclared{"enabled", "token", "executable"};
  std::set<std::string> seen;
  auto check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxNesting) {
      throw Unreadable{};
    }
    if (event == Json::parse_event_t::key && depth == 1) {
      const std::string& key = parsed.get_ref<const std::string&>();
      if (kDeclared.contains(key) && !seen.insert(key).second) throw Unreadable{};
    }
    return true;
  };
  try {
    Json parsed = Json::parse(text, check, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
  } catch (const Unreadable&) {
    return std::nullopt;
  }
}

std::optional<SeventeenLandsConfig> settings_from_json(const Json& object) {
  SeventeenLandsConfig config;
  if (auto it = object.find("enabled"); it != object.end()) {
    if (!it->is_boolean()) return std::nullopt;
    config.enabled = it->get<bool>();
  }
  if (auto it = object.find("token"); it != object.end()) {
    if (!it->is_string()) return std::nullopt;
    config.token = it->get<std::string>();
  }
  if (auto it = object.find("executable"); it != object.end()) {
    if (it->is_string()) {
      config.executable = it->get<std::string>();
    } else if (!it->is_null()) {
      return std::nullopt;
    }
  }
  return config;
}

}  // namespace

bool is_uuid_v4_token(std::string_view token) {
  if (token.size() != 36) return false;
  for (size_t i = 0; i < token.size(); ++i) {
    bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_position ? token[i] != '-' : !is_hex_digit(token[i])) return false;
  }
  constexpr std::string_view kVariants = "89abAB";
  return token[14] == '4' && kVariants.find(token[19]) != std::string_view::npos;
}

Result<SeventeenLandsConfig> read_seventeenlands_config_file(const std::filesystem::path& config_file,
                                                            const std::filesystem::path& key_file) {
  std::error_code ignored;
  if (std::filesystem::symlink_status(config_file, ignored).type() == std::filesystem::file_type::not_found) {
    return SeventeenLandsConfig{};
  }
  // Ours alone: the file names a program Quor starts, so a link, a pipe, a device, or
  // a file someone else owns or may change counts as a damaged file.
  auto text = util::read_private_file(config_file, kMaxSettingsFileBytes);
  if (!text) return fail(text.error());
  auto object = parse_settings_object(*text);
  if (!object) return fail("not a settings object");
  auto config = settings_from_json(*object);
  if (!config) return fail("a setting of the wrong type");
  if (!config->token.empty()) {
    if (auto token = unprotect_token(key_file, config->token)) config->token = std::move(*token);
  }
  return *config;
}

SeventeenLandsConfig read_seventeenlands_config(const std::filesystem::path& config_file,
                                                const std::filesystem::path& key_file) {
  return read_seventeenlands_config_file(config_file, key_file).value_or(SeventeenLandsConfig{});
}

Status write_seventeenlands_config(const std::filesystem::path& config_file, const std::filesystem::path& key_file,
                                   const SeventeenLandsConfig& config) {
  if (config_file.has_parent_path()) {
    if (auto folder = util::create_private_folders(config_file.parent_path()); !folder) return folder;
  }
  std::string stored_token;
  if (!config.token.empty()) {
    auto protected_token = protect_token(key_file, config.token);
    if (!protected_token) return fail(protected_token.error());
    stored_token = std::move(*protected_token);
  }

  nlohmann::ordered_json object;
  object["enabled"] = config.enabled;
  object["token"] = stored_token;
  object["executable"] = config.executable ? nlohmann::ordered_json(*config.executable) : nullptr;
  std::string text = object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  // A file the reader would refuse would lose every setting at the next start.
  if (text.size() > kMaxSettingsFileBytes) {
    return fail("cannot save " + config_file.string() + ": the settings are larger than " +
                std::to_string(kMaxSettingsFileBytes) + " bytes");
  }
  return util::replace_file(config_file, text, 0600);
}

}  // namespace quor::draft::ratings

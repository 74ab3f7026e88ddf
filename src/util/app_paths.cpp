#include "util/app_paths.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "util/file_read.h"
#include "util/game_install_search.h"

namespace quor::util {
namespace {

namespace fs = std::filesystem;

// Far above a settings file the player writes by hand.
constexpr size_t kMaxSettingsBytes = 64 * 1024;

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return (value && *value) ? value : nullptr;
}

fs::path home_dir() {
  if (const char* home = non_empty_env("HOME")) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/tmp";
}

// The log's place below a Windows user profile folder.
fs::path log_below_profile(const fs::path& profile) {
  return profile / "AppData" / "LocalLow" / "Wizards Of The Coast" / "MTGA" / "Player.log";
}

}  // namespace

fs::path app_data_dir() {
  if (const char* profile = non_empty_env("USERPROFILE")) {
    return fs::path(profile) / "AppData" / "Roaming" / "Quor";
  }
  if (const char* xdg = non_empty_env("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute()) {
    return fs::path(xdg) / "Quor";
  }
  return home_dir() / ".local" / "share" / "Quor";
}

std::optional<fs::path> settings_log_path(const fs::path& data_dir) {
  auto text = read_regular_file(data_dir / kSettingsFileName, kMaxSettingsBytes, Links::refuse);
  if (!text) return std::nullopt;
  const nlohmann::json settings = nlohmann::json::parse(*text, nullptr, false);
  if (!settings.is_object()) return std::nullopt;
  auto path = settings.find("log_path");
  if (path == settings.end() || !path->is_string()) return std::nullopt;
  const std::string& value = path->get_ref<const std::string&>();
  if (value.empty() || value.front() != '/' || value.find('\0') != std::string::npos) return std::nullopt;
  return fs::path(value);
}

fs::path player_log_path() {
  if (const char* named = std::getenv("QUOR_LOG_PATH")) return named;
  if (const char* profile = non_empty_env("USERPROFILE")) return log_below_profile(profile);
  if (auto kept = settings_log_path(app_data_dir())) return *kept;
  return newest_game_log(game_search_roots_from_environment()).value_or(fs::path());
}

std::string log_search_hint() {
  return "Quor looked in Steam and its libraries, Wine (WINEPREFIX, ~/.wine), Lutris, Bottles and Heroic. "
         "To name the log, set QUOR_LOG_PATH, or put {\"log_path\": \"/path/to/Player.log\"} in " +
         (app_data_dir() / kSettingsFileName).string() + ".";
}

}  // namespace quor::util

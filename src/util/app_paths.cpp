#include "util/app_paths.h"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace quor::util {
namespace {

namespace fs = std::filesystem;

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

std::vector<fs::path> steam_roots() {
  const char* home = non_empty_env("HOME");
  if (home == nullptr) return {};
  return {fs::path(home) / ".steam" / "steam", fs::path(home) / ".local" / "share" / "Steam",
          fs::path(home) / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam"};
}

fs::path player_log_path() {
  if (const char* named = std::getenv("QUOR_LOG_PATH")) return named;
  if (const char* profile = non_empty_env("USERPROFILE")) return log_below_profile(profile);
  std::vector<fs::path> roots = steam_roots();
  if (roots.empty()) roots.push_back(home_dir() / ".steam" / "steam");
  const fs::path* chosen = &roots.front();
  for (const fs::path& root : roots) {
    std::error_code error;
    if (fs::is_directory(root, error)) {
      chosen = &root;
      break;
    }
  }
  return log_below_profile(*chosen / "steamapps" / "compatdata" / kGameSteamAppId / "pfx" / "drive_c" / "users" /
                           "steamuser");
}

}  // namespace quor::util

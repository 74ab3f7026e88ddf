#include "util/app_paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace quor::util {
namespace {

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return (value && *value) ? value : nullptr;
}

std::filesystem::path home_dir() {
  if (const char* home = non_empty_env("HOME")) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/tmp";
}

}  // namespace

std::filesystem::path app_data_dir() {
  if (const char* profile = non_empty_env("USERPROFILE")) {
    return std::filesystem::path(profile) / "AppData" / "Roaming" / "Quor";
  }
  if (const char* xdg = non_empty_env("XDG_DATA_HOME"); xdg && std::filesystem::path(xdg).is_absolute()) {
    return std::filesystem::path(xdg) / "Quor";
  }
  return home_dir() / ".local" / "share" / "Quor";
}

}  // namespace quor::util

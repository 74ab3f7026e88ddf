#include "platform/gtk/system_browser.h"

#include <glib.h>

#include <string>

namespace quor::platform {

bool is_web_address(std::string_view uri) {
  if (!uri.starts_with("https://") && !uri.starts_with("http://")) return false;
  for (char c : uri) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;  // no spaces or control characters
  }
  return true;
}

Status open_in_system_browser(std::string_view uri) {
  if (!is_web_address(uri)) return fail("only web addresses open in the system browser");
  std::string address(uri);
  char program[] = "xdg-open";
  char* argv[] = {program, address.data(), nullptr};
  GError* error = nullptr;
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL |
                                        G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &error)) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail("cannot start xdg-open: " + message);
  }
  return {};
}

}  // namespace quor::platform

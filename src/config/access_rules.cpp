#include "config/access_rules.h"

#include <array>
#include <string>
#include <vector>

#include "config/app_windows.h"

namespace quor::config {
namespace {

constexpr std::array<std::string_view, 22> kGranted = {
    "app.name", "app.version", "app.identifier",
    "event.listen", "event.unlisten", "event.emit", "event.emit_to",
    "window.list", "window.inner_size", "window.outer_size", "window.outer_position", "window.scale_factor",
    "window.is_visible", "window.current_monitor", "window.primary_monitor", "window.available_monitors",
    "process.exit", "process.restart",
    "updater.check", "updater.download", "updater.install", "updater.download_and_install"};

}  // namespace

std::span<const std::string_view> granted_framework_functions() { return kGranted; }

platform::AccessRules app_access_rules() {
  std::vector<std::string> windows(kAppWindows.begin(), kAppWindows.end());
  platform::AccessRules rules;
  rules.allow_commands(windows);
  for (std::string_view function : kGranted) rules.grant(std::string(function), windows);
  return rules;
}

}  // namespace quor::config

#include "config/access_rules.h"

#include <array>
#include <string>
#include <vector>

#include "config/app_windows.h"

namespace quor::config {
namespace {

struct WindowGrant {
  std::string_view function;
  std::vector<std::string_view> windows;
};

// Each window gets only the framework functions that its page calls: a page that is
// made to call anything else (send events the others would take for the program's,
// restart the program) is refused. Listening only receives, and the browser backend
// delivers a page's scripts over its event stream, so every window may listen, the
// card preview included.
const std::vector<WindowGrant>& window_grants() {
  static const std::vector<WindowGrant> grants = {
      {"event.listen", {kMainWindow, kCardPreviewWindow, kDashboardWindow, kDraftBadgesWindow}},
      {"event.unlisten", {kMainWindow, kCardPreviewWindow, kDashboardWindow, kDraftBadgesWindow}},
      // The overlay's update notice.
      {"updater.check", {kMainWindow}},
      {"updater.download", {kMainWindow}},
      {"updater.install", {kMainWindow}},
      {"process.restart", {kMainWindow}},
  };
  return grants;
}

}  // namespace

std::vector<std::string_view> granted_framework_functions() {
  std::vector<std::string_view> names;
  for (const WindowGrant& grant : window_grants()) names.push_back(grant.function);
  return names;
}

platform::AccessRules app_access_rules() {
  platform::AccessRules rules;
  rules.allow_commands(std::vector<std::string>(kAppWindows.begin(), kAppWindows.end()));
  for (const WindowGrant& grant : window_grants()) {
    rules.grant(std::string(grant.function), std::vector<std::string>(grant.windows.begin(), grant.windows.end()));
  }
  return rules;
}

}  // namespace quor::config

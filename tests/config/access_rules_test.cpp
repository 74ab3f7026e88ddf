#include "config/access_rules.h"

#include <gtest/gtest.h>

#include "config/app_windows.h"

namespace quor::config {
namespace {

TEST(AccessRules, GrantsOnlyCatalogueFunctionsAndNothingThatChangesAWindow) {
  for (std::string_view function : granted_framework_functions()) {
    EXPECT_TRUE(platform::is_framework_function(function)) << function;
  }
  const auto rules = app_access_rules();
  for (std::string_view function : platform::framework_functions()) {
    bool changes_window = function.starts_with("window.") &&
                          (function.find("set_") != std::string_view::npos || function == "window.show" ||
                           function == "window.hide" || function == "window.focus" || function == "window.close");
    if (!changes_window) continue;
    for (std::string_view window : kAppWindows) {
      EXPECT_FALSE(rules.allows_function(function, {std::string(window), true})) << function << " in " << window;
    }
  }
}

// Each window may call what its page calls, and nothing else: the preview page that
// sent forged draft updates, and the badge layer that restarted the program, are refused.
TEST(AccessRules, GrantEachWindowOnlyWhatItsPageCalls) {
  const auto rules = app_access_rules();
  struct Case {
    const char* function;
    bool main, dashboard, badges, preview;
  };
  const Case cases[] = {
      {"event.listen", true, true, true, true},
      {"event.unlisten", true, true, true, true},
      {"event.emit", false, false, false, false},
      {"event.emit_to", false, false, false, false},
      {"updater.check", true, false, false, false},
      {"updater.download", true, false, false, false},
      {"updater.install", true, false, false, false},
      {"updater.download_and_install", false, false, false, false},
      {"process.restart", true, false, false, false},
      {"process.exit", false, false, false, false},
      {"app.version", false, false, false, false},
      {"window.inner_size", false, false, false, false},
      {"window.available_monitors", false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules.allows_function(c.function, {"main", true}), c.main) << c.function;
    EXPECT_EQ(rules.allows_function(c.function, {"dashboard", true}), c.dashboard) << c.function;
    EXPECT_EQ(rules.allows_function(c.function, {"draft-badges", true}), c.badges) << c.function;
    EXPECT_EQ(rules.allows_function(c.function, {"card-preview", true}), c.preview) << c.function;
  }
}

TEST(AccessRules, AppliesToTheFourWindowsAndTheirOwnPagesOnly) {
  const auto rules = app_access_rules();
  struct Case {
    const char* window;
    bool own_page;
    bool allowed;
  };
  const Case cases[] = {{"main", true, true},          {"dashboard", true, true}, {"card-preview", true, true},
                        {"draft-badges", true, true},  {"Main", true, false},     {"main ", true, false},
                        {"devtools", true, false},     {"main", false, false}};
  for (const auto& c : cases) {
    platform::CallerInfo caller{c.window, c.own_page};
    EXPECT_EQ(rules.allows_command(caller), c.allowed) << c.window;
    EXPECT_EQ(rules.allows_function("event.listen", caller), c.allowed) << c.window;
  }
}

}  // namespace
}  // namespace quor::config

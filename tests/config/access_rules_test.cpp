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
  size_t refused = 0;
  for (std::string_view function : platform::framework_functions()) {
    bool granted = rules.allows_function(function, {"main", true});
    bool changes_window = function.starts_with("window.") &&
                          (function.find("set_") != std::string_view::npos || function == "window.show" ||
                           function == "window.hide" || function == "window.focus" || function == "window.close");
    EXPECT_EQ(granted, !changes_window) << function;
    refused += granted ? 0 : 1;
  }
  EXPECT_EQ(refused, 8u);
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
    EXPECT_EQ(rules.allows_function("updater.check", caller), c.allowed) << c.window;
    EXPECT_EQ(rules.allows_command(caller), c.allowed) << c.window;
  }
}

}  // namespace
}  // namespace quor::config

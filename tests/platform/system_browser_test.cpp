/*
 * Checks which addresses is_web_address lets through: plain http and https ones pass, while other
 * schemes, an option-like string, the empty string and an https address holding a space or a
 * newline do not. Also expects open_in_system_browser to return false for a file address.
 */
#include "platform/system_browser.h"

#include <gtest/gtest.h>

namespace quor::platform {
namespace {

TEST(SystemBrowser, OnlyWebAddressesLeaveTheApplication) {
  struct Case {
    const char* uri;
    bool web;
  };
  const Case cases[] = {{"https://www.17lands.com/getting_started", true},
                        {"http://example.com/a?b=c", true},
                        {"file:///etc/passwd", false},
                        {"javascript:alert(1)", false},
                        {"quor://app/index.html", false},
                        {"https://example.com/a b", false},
                        {"https://example.com/\n--new-window", false},
                        {"--help", false},
                        {"", false}};
  for (const auto& c : cases) EXPECT_EQ(is_web_address(c.uri), c.web) << c.uri;
  EXPECT_FALSE(open_in_system_browser("file:///etc/passwd")) << "refused before anything starts";
}

}  // namespace
}  // namespace quor::platform

#include "util/app_paths.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quor::util {
namespace {

TEST(AppDataDir, FollowsProfileThenXdgThenHome) {
  struct Case {
    const char* profile;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/users/ann", "/xdg", "/home/ann", "/users/ann/AppData/Roaming/Quor"},
      {nullptr, "/xdg", "/home/ann", "/xdg/Quor"},
      {"", "relative/xdg", "/home/ann", "/home/ann/.local/share/Quor"},
      {nullptr, nullptr, "/home/bob", "/home/bob/.local/share/Quor"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv profile("USERPROFILE", c.profile);
    testing::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    testing::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(app_data_dir(), std::filesystem::path(c.expected));
  }
}

}  // namespace
}  // namespace quor::util

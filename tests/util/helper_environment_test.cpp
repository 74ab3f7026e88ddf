#include "util/helper_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace quor::util {
namespace {

// The value `name` has in the environment handed to the user's programs.
std::optional<std::string> for_programs(std::string_view name) {
  const std::string prefix = std::string(name) + "=";
  std::optional<std::string> value;
  for (char* entry : environment_for_programs()) {
    if (entry && std::string_view(entry).starts_with(prefix)) value = std::string(entry + prefix.size());
  }
  return value;
}

std::optional<std::string> here(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(HelperEnvironment, HelpersGetQuorsValuesAndProgramsTheUsers) {
  struct Case {
    const char* name;
    std::optional<std::string> user;  // set before Quor's call
    bool replace;                     // replace_for_helper_processes, else set_for_helper_processes
    std::optional<std::string> helpers;
    std::optional<std::string> programs;
  };
  const Case cases[] = {
      {"QUOR_TEST_SET_UNSET", std::nullopt, false, "quor", std::nullopt},
      {"QUOR_TEST_SET_BY_USER", "user", false, "user", "user"},
      {"QUOR_TEST_REPLACE_UNSET", std::nullopt, true, "quor", std::nullopt},
      {"QUOR_TEST_REPLACE_USER", "/home/user/.cache", true, "quor", "/home/user/.cache"},
      {"QUOR_TEST_REPLACE_EMPTY", "", true, "quor", ""},
  };
  for (const Case& c : cases) {
    if (c.user) ::setenv(c.name, c.user->c_str(), 1);
    if (c.replace) replace_for_helper_processes(c.name, "quor");
    else set_for_helper_processes(c.name, "quor");
    EXPECT_EQ(here(c.name), c.helpers) << c.name;
    EXPECT_EQ(for_programs(c.name), c.programs) << c.name;
  }
  // A second replacement keeps the user's value for the programs, not Quor's first one.
  replace_for_helper_processes("QUOR_TEST_REPLACE_USER", "again");
  EXPECT_EQ(here("QUOR_TEST_REPLACE_USER"), "again");
  EXPECT_EQ(for_programs("QUOR_TEST_REPLACE_USER"), "/home/user/.cache");
}

}  // namespace
}  // namespace quor::util

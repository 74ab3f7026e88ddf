/*
 * Feeds web_sandbox_unavailable a table of facts about the machine and compares the refusal it
 * returns, word for word. The facts are whether the D-Bus proxy is there, how bubblewrap's test
 * run ended, the error text of that run and the user's runtime folder. An empty refusal means the
 * sandbox can start.
 */
#include "platform/web_sandbox_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace quor::platform {
namespace {

// Shared by the rows for both replaced folders, since the refusal does not say which of the two
// was hit.
constexpr const char* kInSandboxLink =
    "the user's runtime folder lies in /var/tmp or /var/run, which the sandbox replaces (set XDG_RUNTIME_DIR to "
    "another folder)";

TEST(WebSandboxPolicy, StartsOnlyWhereEverythingItNeedsIsThere) {
  struct Case {
    // Printed when a row fails; the loop then goes on with the remaining rows.
    const char* name;
    bool proxy;
    BubblewrapRun run;
    std::string runtime_folder;
    std::string refusal;  // empty: the sandbox starts
  };
  // The folder rows fix two rules. Names are judged as bytes: \xc3\xb6 is valid UTF-8, while a
  // lone \xf6 or \xff is not. Paths are compared by whole components after tidying:
  // "/var//./run/user/1000/" counts as under /var/run, "/var/tmp/../home/ann/.cache" has left
  // /var/tmp, and "/var/tmpfiles" merely shares its first letters.
  const Case cases[] = {
      {"all there", true, BubblewrapRun::made_namespaces, "/run/user/1000", ""},
      {"runtime folder under a home in UTF-8", true, BubblewrapRun::made_namespaces, "/home/j\xc3\xb6rg/.cache", ""},
      {"no D-Bus proxy", false, BubblewrapRun::made_namespaces, "/run/user/1000", "xdg-dbus-proxy is not installed"},
      {"no user namespaces", true, BubblewrapRun::refused, "/run/user/1000", "bubblewrap cannot make its namespaces here"},
      {"bubblewrap hangs", true, BubblewrapRun::not_ended, "/run/user/1000", "bubblewrap's test run did not end in time"},
      {"bubblewrap missing", true, BubblewrapRun::not_started, "/run/user/1000", "bubblewrap cannot run (not found)"},
      {"bubblewrap's end lost", true, BubblewrapRun::lost, "/run/user/1000", "bubblewrap's test run was lost"},
      {"runtime folder in Latin-1", true, BubblewrapRun::made_namespaces, "/home/j\xf6rg/.cache",
       "the user's runtime folder has a name that is not UTF-8 (set XDG_RUNTIME_DIR to one that is)"},
      {"runtime folder with a stray byte", true, BubblewrapRun::made_namespaces, "/tmp/\xff/run",
       "the user's runtime folder has a name that is not UTF-8 (set XDG_RUNTIME_DIR to one that is)"},
      {"relative runtime folder", true, BubblewrapRun::made_namespaces, "run/user",
       "the user's runtime folder is not a full path"},
      // A home folder in /var/tmp without XDG_RUNTIME_DIR: the runtime folder is the cache folder there.
      {"runtime folder in /var/tmp", true, BubblewrapRun::made_namespaces, "/var/tmp/ann/.local/share/Quor/cache",
       kInSandboxLink},
      {"runtime folder is /var/run", true, BubblewrapRun::made_namespaces, "/var/run", kInSandboxLink},
      {"runtime folder under /var/run, written oddly", true, BubblewrapRun::made_namespaces, "/var//./run/user/1000/",
       kInSandboxLink},
      {"runtime folder that only starts alike", true, BubblewrapRun::made_namespaces, "/var/tmpfiles/ann", ""},
      {"runtime folder under /var but not a link's", true, BubblewrapRun::made_namespaces, "/var/home/ann/.cache", ""},
      {"runtime folder leaving /var/tmp", true, BubblewrapRun::made_namespaces, "/var/tmp/../home/ann/.cache", ""},
      {"no runtime folder", true, BubblewrapRun::made_namespaces, "", "the user's runtime folder is not a full path"},
      // The first missing piece is named: the proxy before bubblewrap before the folder.
      {"proxy and folder both wrong", false, BubblewrapRun::refused, "/tmp/\xff", "xdg-dbus-proxy is not installed"},
  };
  for (const Case& c : cases) {
    // Every row passes the error text "not found", but only the not_started row expects it in its
    // refusal, so the table also checks that it stays out of the others.
    WebSandboxFacts facts{c.proxy, c.run, "not found", c.runtime_folder};
    EXPECT_EQ(web_sandbox_unavailable(facts), c.refusal) << c.name;
  }
}

}  // namespace
}  // namespace quor::platform

#include "platform/web_process_restart.h"

#include <gtest/gtest.h>

namespace quor::platform {
namespace {

using namespace std::chrono_literals;

TEST(WebProcessRestart, ReloadsAfterACrashButNotAgainWithinAMinute) {
  WebProcessRestart restart;
  const auto start = WebProcessRestart::Clock::time_point{} + 1h;
  struct Crash {
    std::chrono::seconds after_start;
    bool reloaded;
  };
  // The first crash reloads; one 30 s later does not; one a minute after that does
  // again, as the quiet minute counts from the last crash.
  for (Crash crash : {Crash{0s, true}, Crash{30s, false}, Crash{89s, false}, Crash{150s, true}, Crash{211s, true}}) {
    EXPECT_EQ(restart.crashed_at(start + crash.after_start), crash.reloaded) << crash.after_start.count() << " s";
  }
}

}  // namespace
}  // namespace quor::platform

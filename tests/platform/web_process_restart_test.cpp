#include "platform/web_process_restart.h"

#include <gtest/gtest.h>

#include <optional>

namespace quor::platform {
namespace {

using namespace std::chrono_literals;

TEST(WebProcessRestart, ReloadsEveryTimeWithADelayThatGrowsWhileTheProcessKeepsEnding) {
  WebProcessRestart restart;
  const auto start = WebProcessRestart::Clock::time_point{} + 1h;
  struct End {
    std::chrono::milliseconds after_start;
    std::optional<std::chrono::seconds> delay;  // none: joins the reload already pending
    int in_a_row;
  };
  // Every page reports an end at once: one delay for all of them. Ends soon after each
  // reload wait 1, 5, 30 s, then a minute each time; once the pages have run a minute
  // after a reload, the next end waits 1 s again.
  const End ends[] = {
      {0ms, 1s, 1},          // the first end
      {2ms, std::nullopt, 1},  // another page of the same process
      {999ms, std::nullopt, 1},
      {3s, 5s, 2},           // 2 s after the pages came back at 1 s
      {9s, 30s, 3},          // 1 s after the reload at 8 s
      {40s, 60s, 4},         // 1 s after the reload at 39 s
      {101s, 60s, 5},        // 1 s after the reload at 100 s: a minute each time from now on
      {162s, 60s, 6},
      {222s + 60s, 1s, 1},   // the pages ran a full minute after the reload at 222 s
      {284s, 5s, 2},
  };
  for (const End& end : ends) {
    std::optional<WebProcessRestart::Clock::duration> delay = restart.crashed_at(start + end.after_start);
    const std::optional<WebProcessRestart::Clock::duration> expected =
        end.delay ? std::optional<WebProcessRestart::Clock::duration>(*end.delay) : std::nullopt;
    EXPECT_EQ(delay, expected) << end.after_start.count() << " ms";
    EXPECT_EQ(restart.ends_in_a_row(), end.in_a_row) << end.after_start.count() << " ms";
  }
}

// A reload that stalls is tried again after 8 s, then after twice as long each time up to
// a minute: a web process stopped for 30 s is asked three times, not every 8 s.
TEST(WebProcessRestart, AStalledReloadIsTriedAgainAfterLongerAndLongerWaits) {
  const std::pair<int, std::chrono::seconds> limits[] = {{0, 8s}, {1, 16s}, {2, 32s}, {3, 60s}, {4, 60s}, {40, 60s}};
  for (const auto& [stalls, limit] : limits) EXPECT_EQ(WebProcessRestart::stall_limit(stalls), limit) << stalls;
  int loads_in_30s = 0;
  int stalls = 0;
  for (auto at = 0s; at < 30s; at += WebProcessRestart::stall_limit(stalls++)) ++loads_in_30s;
  EXPECT_EQ(loads_in_30s, 3) << "loaded at 0, 8 and 24 s";
}

// The notice's countdown: whole seconds left, rounded up, never below zero.
TEST(WebProcessRestart, TheCountdownShowsTheSecondsLeftRoundedUp) {
  const auto reload_at = WebProcessRestart::Clock::time_point{} + 1h;
  const std::pair<std::chrono::milliseconds, long long> cases[] = {
      {-30000ms, 30}, {-28000ms, 28}, {-27001ms, 28}, {-1ms, 1}, {0ms, 0}, {5000ms, 0}};
  for (const auto& [offset, left] : cases) {
    EXPECT_EQ(WebProcessRestart::seconds_left(reload_at + offset, reload_at), left) << offset.count();
  }
}

}  // namespace
}  // namespace quor::platform

#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

namespace quor::platform {

// When the pages whose shared web process ended are loaded again. They always are,
// after a delay that grows while the process keeps ending soon after the pages came
// back: 1 s, 5 s, 30 s, then each minute. Once the pages have run for a minute
// since they were last loaded again, the next end starts over at 1 s.
//
// Every page of the process reports the same end; the first report counts, and the
// reports that come while its reload is still pending join it.
class WebProcessRestart {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::array<std::chrono::seconds, 4> kDelays{std::chrono::seconds{1}, std::chrono::seconds{5},
                                                               std::chrono::seconds{30}, std::chrono::seconds{60}};
  static constexpr std::chrono::seconds kSteadyRun{60};

  // Notes an end of the process reported at `now`. Answers the delay before the pages
  // load again, or none when a reload for this end is already pending.
  std::optional<Clock::duration> crashed_at(Clock::time_point now) {
    if (reload_at_ && now < *reload_at_) return std::nullopt;
    if (!reload_at_ || now - *reload_at_ >= kSteadyRun) ends_in_a_row_ = 0;
    ++ends_in_a_row_;
    const Clock::duration delay = kDelays[std::min<size_t>(ends_in_a_row_, kDelays.size()) - 1];
    reload_at_ = now + delay;
    return delay;
  }

  // How many ends came in a row, each before the pages had run a minute after the last
  // reload: 1 after a first end, 0 before any.
  int ends_in_a_row() const { return ends_in_a_row_; }

  // How long the pages' reload may take before they are loaded once more, when
  // `stalls_before` reloads of the same pages have stalled already: 8 s, then twice as
  // long each time, up to a minute. A process that was only stopped for a while gets
  // the time to answer, instead of a new load every few seconds that it must work off.
  static constexpr std::chrono::seconds kFirstStallLimit{8};
  static constexpr std::chrono::seconds kLongestStallLimit{60};
  static std::chrono::seconds stall_limit(int stalls_before) {
    std::chrono::seconds limit = kFirstStallLimit;
    for (int i = 0; i < stalls_before && limit < kLongestStallLimit; ++i) limit *= 2;
    return std::min(limit, kLongestStallLimit);
  }

  // The whole seconds left until `reload_at`, rounded up, as a countdown shows them.
  static long long seconds_left(Clock::time_point now, Clock::time_point reload_at) {
    if (now >= reload_at) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(reload_at - now).count();
    return (left + 999) / 1000;
  }

 private:
  std::optional<Clock::time_point> reload_at_;
  int ends_in_a_row_ = 0;
};

}  // namespace quor::platform

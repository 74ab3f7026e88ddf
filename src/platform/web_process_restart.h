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

 private:
  std::optional<Clock::time_point> reload_at_;
  int ends_in_a_row_ = 0;
};

}  // namespace quor::platform

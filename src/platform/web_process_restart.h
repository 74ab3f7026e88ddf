#pragma once

#include <chrono>
#include <optional>

namespace quor::platform {

// Whether a page whose web process ended is loaded again. A page is reloaded after
// a crash, but not when it crashed before within the last minute: a page that takes
// its process down each time it loads would otherwise reload in a loop.
class WebProcessRestart {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kQuietPeriod{60};

  // Notes a crash at `now` and answers whether the page is to be reloaded.
  bool crashed_at(Clock::time_point now) {
    const bool again_soon = last_crash_ && now - *last_crash_ < kQuietPeriod;
    last_crash_ = now;
    return !again_soon;
  }

 private:
  std::optional<Clock::time_point> last_crash_;
};

}  // namespace quor::platform

#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>

namespace quor::util {

// How long a request that failed `failures` times in a row (1 or more) waits before it
// is asked again: 30 s, 2 min, 10 min, then 6 hours.
inline constexpr std::array<std::chrono::seconds, 4> kRetryWaits{std::chrono::seconds{30}, std::chrono::minutes{2},
                                                                 std::chrono::minutes{10}, std::chrono::hours{6}};

constexpr std::chrono::seconds retry_wait(unsigned failures) {
  return kRetryWaits[std::clamp<std::size_t>(failures, 1, kRetryWaits.size()) - 1];
}

// When one request of the network goes out again: at the next chance once it is owed
// (wanted and never sent, or refused by the request worker), and after a failure once
// its wait has passed. A success starts the waits over. The times are the caller's
// clock's, so the rule is the same under a test's clock.
template <typename Clock>
class RetrySchedule {
 public:
  using TimePoint = typename Clock::time_point;

  // True when the request should go out at `now`: owed, or failed and waited long
  // enough (or the clock went back before the failure). Never while one is under way.
  bool due(TimePoint now) const {
    if (sending_) return false;
    if (owed_) return true;
    if (failures_ == 0) return false;
    return now < failed_at_ || now - failed_at_ >= retry_wait(failures_);
  }

  // The request is wanted: it goes out at the next chance.
  void owe() { owed_ = true; }
  // It went out; no other goes until it ends.
  void sent() {
    sending_ = true;
    owed_ = false;
  }
  // It could not go out (the request worker refused it): owed again.
  void refused() {
    sending_ = false;
    owed_ = true;
  }
  void failed(TimePoint now) {
    sending_ = false;
    owed_ = false;
    ++failures_;
    failed_at_ = now;
  }
  void succeeded() {
    sending_ = false;
    owed_ = false;
    failures_ = 0;
  }

  // Failures in a row since the last success.
  unsigned failures() const { return failures_; }
  bool sending() const { return sending_; }

 private:
  bool owed_ = false;
  bool sending_ = false;
  unsigned failures_ = 0;
  TimePoint failed_at_{};
};

}  // namespace quor::util

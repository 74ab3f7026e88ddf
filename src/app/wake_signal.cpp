/*
 * Keeps a wake as a flag under the mutex, so one sent before the wait is not lost and several
 * merge into one.
 */
#include "app/wake_signal.h"

namespace quor::app {

void WakeSignal::wake() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  woken_.notify_one();
}

bool WakeSignal::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const bool woken = woken_.wait_for(lock, timeout, [this] { return pending_; });
  pending_ = false;
  return woken;
}

}  // namespace quor::app

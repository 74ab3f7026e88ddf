#pragma once
// A wake-up that one thread waits for and any thread gives: a wake given while nobody
// waits ends the next wait at once, and wakes given together end one wait.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quor::app {

class WakeSignal {
 public:
  // From any thread, with any lock held (its own lock is taken only here and in `wait`).
  void wake();
  // Waits until a wake was given or `timeout` has passed; true when woken. Takes the
  // wake: the next wait waits again.
  bool wait(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool pending_ = false;
};

}  // namespace quor::app

#pragma once

// The program's one background worker for network requests: jobs run one at a time on
// a thread of its own, away from the lock that guards the owner's state, and hand their
// answers back under that lock. Every request of the card service and of the ratings
// service that the live views need goes through it, so no request is ever made while
// the owner's lock is held.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace quor::util {

class RequestWorker {
 public:
  // At most this many jobs wait; a later one is refused (its caller tries again later).
  static constexpr std::size_t kMaxWaitingJobs = 8;

  // What a job reaches of the worker while it runs.
  class Job {
   public:
    virtual ~Job() = default;
    // True once the worker has ended: the job should stop asking.
    virtual bool stopped() const = 0;
    // Runs `use` holding the owner's lock, to read the owner's state; false (and `use`
    // not run) once the worker has ended.
    virtual bool read(const std::function<void()>& use) = 0;
    // As read, for writing an answer: the owner is told that an answer arrived.
    virtual bool deliver(const std::function<void()>& write) = 0;
  };
  using JobFunction = std::function<void(Job& job)>;

  // `with_lock` runs what it is given holding the owner's lock; `on_answer` runs under
  // that lock after each delivered answer (none: nothing).
  RequestWorker(std::function<void(const std::function<void()>&)> with_lock, std::function<void()> on_answer = {});
  // Never waits for a request under way: the thread is let go and, once its request
  // ends, drops the answer and stops without touching the owner.
  ~RequestWorker();
  RequestWorker(const RequestWorker&) = delete;
  RequestWorker& operator=(const RequestWorker&) = delete;

  // Adds a job; false when the worker has ended or kMaxWaitingJobs already wait.
  bool queue(JobFunction job);

  // Waits until no job waits or runs (for tests and orderly checks).
  void wait_until_idle();

  // Runs `job` at once on the caller's thread, whose lock (if any) it already holds:
  // for callers without a worker (tools, benchmarks, single-threaded tests).
  static void run_here(const JobFunction& job);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Hands `job` to `worker`, or runs it on the caller's thread when there is none. False
// when the worker refused it.
bool run_or_queue(RequestWorker* worker, RequestWorker::JobFunction job);

}  // namespace quor::util

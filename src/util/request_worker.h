#pragma once

// The program's one background worker for network requests: jobs run one at a time on
// a thread of its own, away from the lock that guards the owner's state, and hand their
// answers back under that lock. Every request of the card service and of the ratings
// service that the live views need goes through it, so no request is ever made while
// the owner's lock is held.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quor::util {

class RequestWorker {
 public:
  // At most this many jobs wait; a later one is refused (its caller tries again later).
  // Jobs over ids (queue_ids) are not counted: they are never refused.
  static constexpr std::size_t kMaxWaitingJobs = 8;

  // What a job reaches of the worker while it runs.
  class Job {
   public:
    virtual ~Job() = default;
    // True once the worker has ended: the job should stop asking.
    virtual bool stopped() const = 0;
    // Runs `use` holding the owner's lock, to read the owner's state (or to note what
    // no view shows, such as a failure to ask again later); false (and `use` not run)
    // once the worker has ended.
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

  // What a job over ids (below) did not finish.
  struct IdsOutcome {
    // Not asked for (the job's time ran out): the kind's next job takes them at once.
    std::vector<uint32_t> unasked;
    // The service failed them (no answer, or an answer to ask again later): they and
    // every later id of the kind wait until the kind's retry wait has passed.
    std::vector<uint32_t> failed;
    // When the job ended, on the clock its asker passes to queue_ids.
    std::chrono::steady_clock::time_point ended_at;
  };
  using IdsJobFunction = std::function<IdsOutcome(Job& job, std::vector<uint32_t> ids)>;

  // Jobs over ids, merged by kind ("card lookups"): `ids` join the ids of `kind` that
  // wait (repeats dropped), and `job` is queued for them unless a job of the kind already
  // waits, which then takes them too: a kind's ask is never refused while the worker
  // runs. When it starts the job takes at most `max_ids` of them, in the order asked;
  // the kind's next job, queued behind the others, takes the rest. After a job that
  // failed ids, the kind's ids are held until its retry wait (util/retry_schedule.h)
  // has passed at the `now` of a later call (a call with no ids also releases them);
  // a job that failed nothing starts the waits over. The latest `job` given serves
  // the kind. False once the worker has ended.
  bool queue_ids(const std::string& kind, std::span<const uint32_t> ids, std::size_t max_ids,
                 std::chrono::steady_clock::time_point now, IdsJobFunction job);

  // The ids of `kind` that wait for a job, and those held after a failure (for tests).
  std::vector<uint32_t> waiting_ids(const std::string& kind) const;
  std::vector<uint32_t> held_ids(const std::string& kind) const;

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

// As RequestWorker::queue_ids, or without a worker runs `job` at once on the caller's
// thread over `ids` (repeats dropped), `max_ids` at a time, until a run leaves ids
// unasked or failed: those are dropped.
bool run_or_queue_ids(RequestWorker* worker, const std::string& kind, std::span<const uint32_t> ids,
                      std::size_t max_ids, std::chrono::steady_clock::time_point now,
                      RequestWorker::IdsJobFunction job);

}  // namespace quor::util

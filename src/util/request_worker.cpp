#include "util/request_worker.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "util/retry_schedule.h"

namespace quor::util {
namespace {

// Adds each of `ids` not yet in `list`, in order. The ids held while a kind fails are
// every card a draft has shown, asked for again on every pick: they are looked up in a
// sorted copy rather than one by one along the list.
void add_new(std::vector<uint32_t>& list, std::span<const uint32_t> ids) {
  if (ids.empty()) return;
  std::vector<uint32_t> listed(list);
  std::ranges::sort(listed);
  for (uint32_t id : ids) {
    const auto at = std::ranges::lower_bound(listed, id);
    if (at != listed.end() && *at == id) continue;
    listed.insert(at, id);
    list.push_back(id);
  }
}

}  // namespace

// The ids of one kind of job over ids.
struct IdsKind {
  std::vector<uint32_t> waiting;  // for the next job, in the order asked
  std::vector<uint32_t> held;     // failed, or asked while the kind fails: after the wait
  RetrySchedule<std::chrono::steady_clock> retry;
  bool job_queued = false;  // a job of the kind waits in the queue (not yet started)
  std::size_t max_ids = 0;
  RequestWorker::IdsJobFunction job;

  // True while the kind's last job failed and its wait has not passed at `now`.
  bool holding(std::chrono::steady_clock::time_point now) const { return retry.failures() > 0 && !retry.due(now); }
};

// The worker's state, shared with its thread so that the thread can outlive the worker.
struct RequestWorker::State final : Job {
  std::function<void(const std::function<void()>&)> with_lock;
  std::function<void()> on_answer;

  mutable std::mutex mutex;  // guards the fields below; never held while a job runs
  std::condition_variable changed;
  std::deque<JobFunction> jobs;
  std::map<std::string, IdsKind, std::less<>> kinds;
  bool running = false;
  bool ended = false;

  // Held while the owner's state is used, so the worker's end waits for a use under
  // way and none starts after it.
  std::mutex owner;
  bool owner_gone = false;

  bool stopped() const override {
    std::lock_guard lock(mutex);
    return ended;
  }

  bool use_owner(const std::function<void()>& use, bool answer) {
    std::lock_guard lock(owner);
    if (owner_gone) return false;
    with_lock([&] {
      use();
      if (answer && on_answer) on_answer();
    });
    return true;
  }
  bool read(const std::function<void()>& use) override { return use_owner(use, false); }
  bool deliver(const std::function<void()>& write) override { return use_owner(write, true); }

  // Queues the job of `kind` when ids wait and none is queued (the mutex held).
  void queue_kind_job(const std::string& name, IdsKind& kind) {
    if (kind.waiting.empty() || kind.job_queued) return;
    kind.job_queued = true;
    jobs.push_back([this, name](Job&) { run_kind_job(name); });
    changed.notify_all();
  }

  // One job of a kind, on the worker's thread: takes what waits, asks, then files what
  // it left.
  void run_kind_job(const std::string& name) {
    std::vector<uint32_t> ids;
    IdsJobFunction job;
    {
      std::lock_guard lock(mutex);
      IdsKind& kind = kinds[name];
      kind.job_queued = false;
      const std::size_t count = std::min(kind.max_ids, kind.waiting.size());
      ids.assign(kind.waiting.begin(), kind.waiting.begin() + static_cast<std::ptrdiff_t>(count));
      kind.waiting.erase(kind.waiting.begin(), kind.waiting.begin() + static_cast<std::ptrdiff_t>(count));
      job = kind.job;
    }
    if (ids.empty() || !job) return;
    const std::size_t asked_for = ids.size();
    IdsOutcome outcome = job(*this, std::move(ids));

    std::lock_guard lock(mutex);
    if (ended) return;
    IdsKind& kind = kinds[name];
    if (!outcome.failed.empty()) {
      kind.retry.failed(outcome.ended_at);
      add_new(kind.held, outcome.failed);
      add_new(kind.held, outcome.unasked);
      add_new(kind.held, kind.waiting);
      kind.waiting.clear();
      return;
    }
    if (outcome.unasked.size() < asked_for) kind.retry.succeeded();
    std::vector<uint32_t> waiting = std::move(outcome.unasked);
    add_new(waiting, kind.waiting);
    kind.waiting = std::move(waiting);
    queue_kind_job(name, kind);
  }

  static void run(const std::shared_ptr<State>& state) {
    for (;;) {
      JobFunction job;
      {
        std::unique_lock lock(state->mutex);
        state->changed.wait(lock, [&] { return state->ended || !state->jobs.empty(); });
        if (state->ended) return;
        job = std::move(state->jobs.front());
        state->jobs.pop_front();
        state->running = true;
      }
      job(*state);
      {
        std::lock_guard lock(state->mutex);
        state->running = false;
      }
      state->changed.notify_all();
    }
  }
};

RequestWorker::RequestWorker(std::function<void(const std::function<void()>&)> with_lock,
                             std::function<void()> on_answer)
    : state_(std::make_shared<State>()) {
  state_->with_lock = std::move(with_lock);
  state_->on_answer = std::move(on_answer);
  std::thread([state = state_] { State::run(state); }).detach();
}

RequestWorker::~RequestWorker() {
  {
    std::lock_guard owner(state_->owner);
    state_->owner_gone = true;
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->ended = true;
    state_->jobs.clear();
  }
  state_->changed.notify_all();
}

bool RequestWorker::queue(JobFunction job) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->ended || state_->jobs.size() >= kMaxWaitingJobs) return false;
    state_->jobs.push_back(std::move(job));
  }
  state_->changed.notify_all();
  return true;
}

bool RequestWorker::queue_ids(const std::string& name, std::span<const uint32_t> ids, std::size_t max_ids,
                              std::chrono::steady_clock::time_point now, IdsJobFunction job) {
  std::lock_guard lock(state_->mutex);
  if (state_->ended) return false;
  IdsKind& kind = state_->kinds[name];
  kind.job = std::move(job);
  kind.max_ids = std::max<std::size_t>(max_ids, 1);
  if (kind.holding(now)) {
    add_new(kind.held, ids);
    return true;
  }
  add_new(kind.held, ids);
  add_new(kind.waiting, kind.held);
  kind.held.clear();
  state_->queue_kind_job(name, kind);
  return true;
}

std::vector<uint32_t> RequestWorker::waiting_ids(const std::string& kind) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->kinds.find(kind);
  return found == state_->kinds.end() ? std::vector<uint32_t>{} : found->second.waiting;
}

std::vector<uint32_t> RequestWorker::held_ids(const std::string& kind) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->kinds.find(kind);
  return found == state_->kinds.end() ? std::vector<uint32_t>{} : found->second.held;
}

void RequestWorker::wait_until_idle() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->ended || (state_->jobs.empty() && !state_->running); });
}

namespace {

// A job run on the caller's thread: the caller already holds what lock there is.
struct JobHere final : RequestWorker::Job {
  bool stopped() const override { return false; }
  bool read(const std::function<void()>& use) override {
    use();
    return true;
  }
  bool deliver(const std::function<void()>& write) override {
    write();
    return true;
  }
};

}  // namespace

void RequestWorker::run_here(const JobFunction& job) {
  JobHere here;
  job(here);
}

bool run_or_queue(RequestWorker* worker, RequestWorker::JobFunction job) {
  if (worker == nullptr) {
    RequestWorker::run_here(job);
    return true;
  }
  return worker->queue(std::move(job));
}

bool run_or_queue_ids(RequestWorker* worker, const std::string& kind, std::span<const uint32_t> ids,
                      std::size_t max_ids, std::chrono::steady_clock::time_point now,
                      RequestWorker::IdsJobFunction job) {
  if (worker != nullptr) return worker->queue_ids(kind, ids, max_ids, now, std::move(job));
  std::vector<uint32_t> rest;
  add_new(rest, ids);
  max_ids = std::max<std::size_t>(max_ids, 1);
  JobHere here;
  while (!rest.empty()) {
    const std::size_t count = std::min(max_ids, rest.size());
    std::vector<uint32_t> taken(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(count));
    rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(count));
    const RequestWorker::IdsOutcome outcome = job(here, std::move(taken));
    if (!outcome.failed.empty() || !outcome.unasked.empty()) break;
  }
  return true;
}

}  // namespace quor::util

#include "util/request_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace quor::util {

// The worker's state, shared with its thread so that the thread can outlive the worker.
struct RequestWorker::State final : Job {
  std::function<void(const std::function<void()>&)> with_lock;
  std::function<void()> on_answer;

  mutable std::mutex mutex;  // guards the fields below; never held while a job runs
  std::condition_variable changed;
  std::deque<JobFunction> jobs;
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

}  // namespace quor::util

#include "util/request_worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace quor::util {
namespace {

using namespace std::chrono_literals;
using Ids = std::vector<uint32_t>;

// A job that holds the worker until the test opens it.
class Gate {
 public:
  RequestWorker::JobFunction job() {
    return [this](RequestWorker::Job&) {
      std::unique_lock lock(mutex_);
      ++entered_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    };
  }
  void wait_until_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_ > 0; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
};

// The jobs over ids, with what each took. The first id of `failing` a job meets fails,
// with the rest after it, and each id of `left_out` is left out; each once.
class IdsJobs {
 public:
  RequestWorker::IdsJobFunction job(std::chrono::steady_clock::time_point ended_at = {}) {
    return [this, ended_at](RequestWorker::Job&, Ids ids) {
      std::lock_guard lock(mutex_);
      taken_.push_back(ids);
      RequestWorker::IdsOutcome outcome;
      outcome.ended_at = ended_at;
      for (std::size_t i = 0; i < ids.size(); ++i) {
        if (std::erase(failing, ids[i]) > 0) {
          outcome.failed.assign(ids.begin() + static_cast<std::ptrdiff_t>(i), ids.end());
          break;
        }
        if (std::erase(left_out, ids[i]) > 0) outcome.unasked.push_back(ids[i]);
      }
      return outcome;
    };
  }
  std::vector<Ids> taken() {
    std::lock_guard lock(mutex_);
    return taken_;
  }

  Ids failing;
  Ids left_out;

 private:
  std::mutex mutex_;
  std::vector<Ids> taken_;
};

RequestWorker make_worker() {
  return RequestWorker([](const std::function<void()>& use) { use(); });
}

const std::chrono::steady_clock::time_point kStart{};

// With the worker busy and eight jobs waiting a ninth job is refused, but asks for ids
// join the one waiting job of their kind, which takes at most its share when it starts.
TEST(RequestWorker, AsksForIdsMergeByKindAndAreNeverRefused) {
  RequestWorker worker = make_worker();
  Gate gate;
  ASSERT_TRUE(worker.queue(gate.job()));
  gate.wait_until_entered();
  for (std::size_t i = 0; i < RequestWorker::kMaxWaitingJobs; ++i) ASSERT_TRUE(worker.queue([](RequestWorker::Job&) {}));
  EXPECT_FALSE(worker.queue([](RequestWorker::Job&) {}));

  IdsJobs lookups;
  IdsJobs images;
  const Ids first{5, 3}, second{3, 9, 1, 7}, other{5};
  EXPECT_TRUE(worker.queue_ids("lookups", first, 3, kStart, lookups.job()));
  EXPECT_TRUE(worker.queue_ids("lookups", second, 3, kStart, lookups.job()));
  EXPECT_TRUE(worker.queue_ids("images", other, 75, kStart, images.job()));
  EXPECT_EQ(worker.waiting_ids("lookups"), (Ids{5, 3, 9, 1, 7}));
  gate.open();
  worker.wait_until_idle();
  EXPECT_EQ(lookups.taken(), (std::vector<Ids>{{5, 3, 9}, {1, 7}}));
  EXPECT_EQ(images.taken(), (std::vector<Ids>{{5}}));
}

// What a job leaves: ids it did not reach go to the next job at once; failed ids, and
// every id asked for meanwhile, wait until a call finds the kind's wait over.
TEST(RequestWorker, UnaskedIdsGoNextAndFailedOnesWaitForTheRetry) {
  RequestWorker worker = make_worker();
  IdsJobs jobs;
  jobs.left_out = {2};
  jobs.failing = {4};
  struct Call {
    std::chrono::seconds at;
    Ids ids;
    std::vector<Ids> taken;  // by the jobs the call starts
    Ids held;                // after them
  };
  const std::vector<Call> calls = {
      {0s, {1, 2, 3}, {{1, 2, 3}, {2}}, {}},
      {0s, {4, 5}, {{4, 5}}, {4, 5}},
      {29s, {6}, {}, {4, 5, 6}},     // within the 30 s: held with the others
      {30s, {}, {{4, 5, 6}}, {}},    // the wait is over: a call without ids starts the job
      {31s, {7}, {{7}}, {}},         // it succeeded: asked at once
  };
  for (const Call& call : calls) {
    const std::size_t before = jobs.taken().size();
    ASSERT_TRUE(worker.queue_ids("lookups", call.ids, 10, kStart + call.at, jobs.job(kStart + call.at)));
    worker.wait_until_idle();
    const std::vector<Ids> taken = jobs.taken();
    EXPECT_EQ(std::vector<Ids>(taken.begin() + static_cast<std::ptrdiff_t>(before), taken.end()), call.taken)
        << call.at.count();
    EXPECT_EQ(worker.held_ids("lookups"), call.held) << call.at.count();
  }
}

}  // namespace
}  // namespace quor::util

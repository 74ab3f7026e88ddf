#include "util/retry_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor::util {
namespace {

using Clock = std::chrono::steady_clock;

// Steps of one request's life, each at a time in seconds since the start, with whether
// the request is due right after.
struct Step {
  enum Kind { kLook, kOwe, kSend, kRefuse, kFail, kSucceed } kind;
  int at;  // seconds
  bool due_after;
};

struct Case {
  std::string name;
  std::vector<Step> steps;
};

TEST(RetrySchedule, FailuresWaitLongerEachTimeAndASuccessStartsOver) {
  const std::vector<Case> cases = {
      {"nothing owed is never due", {{Step::kLook, 0, false}, {Step::kLook, 100'000, false}}},
      {"owed is due at once, not while under way",
       {{Step::kOwe, 0, true}, {Step::kSend, 0, false}, {Step::kOwe, 1, false}, {Step::kSucceed, 2, false}}},
      {"a refused request is owed again", {{Step::kOwe, 0, true}, {Step::kSend, 0, false}, {Step::kRefuse, 0, true}}},
      {"30 s, 2 min, 10 min, then 6 hours",
       {{Step::kOwe, 0, true},         {Step::kSend, 0, false},       {Step::kFail, 0, false},
        {Step::kLook, 29, false},      {Step::kLook, 30, true},       {Step::kSend, 30, false},
        {Step::kFail, 30, false},      {Step::kLook, 149, false},     {Step::kLook, 150, true},
        {Step::kSend, 150, false},     {Step::kFail, 150, false},     {Step::kLook, 749, false},
        {Step::kLook, 750, true},      {Step::kSend, 750, false},     {Step::kFail, 750, false},
        {Step::kLook, 22'349, false},  {Step::kLook, 22'350, true},   {Step::kSend, 22'350, false},
        {Step::kFail, 22'350, false},  {Step::kLook, 43'949, false},  {Step::kLook, 43'950, true}}},
      {"a success starts the waits over",
       {{Step::kOwe, 0, true},    {Step::kSend, 0, false},   {Step::kFail, 0, false},  {Step::kSend, 30, false},
        {Step::kFail, 30, false}, {Step::kSend, 150, false}, {Step::kSucceed, 150, false},
        {Step::kLook, 100'000, false}, {Step::kOwe, 100'000, true}, {Step::kSend, 100'000, false},
        {Step::kFail, 100'000, false}, {Step::kLook, 100'029, false}, {Step::kLook, 100'030, true}}},
      {"a clock set back before the failure asks at once",
       {{Step::kOwe, 1000, true}, {Step::kSend, 1000, false}, {Step::kFail, 1000, false}, {Step::kLook, 999, true}}},
  };
  for (const Case& c : cases) {
    RetrySchedule<Clock> schedule;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const Clock::time_point now = Clock::time_point{} + std::chrono::seconds(step.at);
      switch (step.kind) {
        case Step::kLook: break;
        case Step::kOwe: schedule.owe(); break;
        case Step::kSend: schedule.sent(); break;
        case Step::kRefuse: schedule.refused(); break;
        case Step::kFail: schedule.failed(now); break;
        case Step::kSucceed: schedule.succeeded(); break;
      }
      EXPECT_EQ(schedule.due(now), step.due_after) << c.name << ", step " << i;
    }
  }
}

}  // namespace
}  // namespace quor::util

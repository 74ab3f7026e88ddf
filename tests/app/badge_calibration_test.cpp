#include "app/badge_calibration.h"

#include <gtest/gtest.h>

namespace quor::app {
namespace {

using Phase = BadgeCalibration::Phase;
using std::chrono::milliseconds;

// Each step from each phase: what the state becomes and what the step answers.
TEST(BadgeCalibration, StepsFromEachPhase) {
  const BadgeCalibration::Clock::time_point t0{};
  const auto limit = BadgeCalibration::kDrawLimit;
  auto in_phase = [&](Phase phase) {
    BadgeCalibration calibration;
    if (phase != Phase::closed) calibration.request(t0);
    if (phase == Phase::open) calibration.page_drawn();
    return calibration;
  };
  enum class Step { request_later, page_drawn, just_in_time, late, end };
  struct Case {
    Phase from;
    Step step;
    Phase to;
    bool answer;  // of the steps that answer
  };
  const Case cases[] = {
      {Phase::closed, Step::request_later, Phase::awaiting_page, false},
      {Phase::closed, Step::page_drawn, Phase::closed, false},
      {Phase::closed, Step::late, Phase::closed, false},
      {Phase::closed, Step::end, Phase::closed, false},
      {Phase::awaiting_page, Step::page_drawn, Phase::open, true},
      {Phase::awaiting_page, Step::just_in_time, Phase::awaiting_page, false},
      {Phase::awaiting_page, Step::late, Phase::closed, true},
      {Phase::awaiting_page, Step::end, Phase::closed, true},
      {Phase::open, Step::request_later, Phase::open, false},
      {Phase::open, Step::page_drawn, Phase::open, false},
      {Phase::open, Step::late, Phase::open, false},
      {Phase::open, Step::end, Phase::closed, true},
  };
  for (const Case& c : cases) {
    BadgeCalibration calibration = in_phase(c.from);
    bool answer = false;
    switch (c.step) {
      case Step::request_later: calibration.request(t0 + limit); break;
      case Step::page_drawn: answer = calibration.page_drawn(); break;
      case Step::just_in_time: answer = calibration.give_up_if_late(t0 + limit - milliseconds(1)); break;
      case Step::late: answer = calibration.give_up_if_late(t0 + limit); break;
      case Step::end: answer = calibration.end(); break;
    }
    const int from = static_cast<int>(c.from), step = static_cast<int>(c.step);
    EXPECT_EQ(calibration.phase(), c.to) << from << " " << step;
    EXPECT_EQ(answer, c.answer) << from << " " << step;
    EXPECT_EQ(calibration.takes_input(), c.to == Phase::open) << from << " " << step;
  }
}

// A new request while one awaits its page waits from the new request on.
TEST(BadgeCalibration, ARequestAgainWaitsAnew) {
  const BadgeCalibration::Clock::time_point t0{};
  BadgeCalibration calibration;
  calibration.request(t0);
  calibration.request(t0 + milliseconds(5000));
  EXPECT_FALSE(calibration.give_up_if_late(t0 + BadgeCalibration::kDrawLimit));
  EXPECT_TRUE(calibration.give_up_if_late(t0 + milliseconds(5000) + BadgeCalibration::kDrawLimit));
}

}  // namespace
}  // namespace quor::app

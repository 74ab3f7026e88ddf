#include "app/badge_calibration.h"

namespace quor::app {

void BadgeCalibration::request(Clock::time_point now) {
  if (phase_ == Phase::open) return;
  phase_ = Phase::awaiting_page;
  asked_at_ = now;
}

bool BadgeCalibration::page_drawn() {
  if (phase_ != Phase::awaiting_page) return false;
  phase_ = Phase::open;
  return true;
}

bool BadgeCalibration::give_up_if_late(Clock::time_point now) {
  if (phase_ != Phase::awaiting_page || now - asked_at_ < kDrawLimit) return false;
  phase_ = Phase::closed;
  return true;
}

bool BadgeCalibration::end() {
  const bool was_active = active();
  phase_ = Phase::closed;
  return was_active;
}

}  // namespace quor::app

#pragma once
// The badge calibration's one state. The overlay's ✣ asks for it; the badge layer takes
// the pointer and the keys only once its page says the calibration is drawn, so nothing
// is held while the user cannot see why; a start the page does not confirm within
// kDrawLimit is given up. The page's Save, Cancel and Escape, the layer leaving the
// screen and its page's web process ending all end it: each tells this state, and the
// layer's input follows it. Pure: the time comes in with each call.
#include <chrono>

namespace quor::app {

class BadgeCalibration {
 public:
  using Clock = std::chrono::steady_clock;
  // How long the page may take to draw the calibration before the start is given up: a
  // loaded machine draws the first one after a cold start in about 4 s.
  static constexpr Clock::duration kDrawLimit = std::chrono::seconds(8);

  enum class Phase {
    closed,         // the layer lets everything through
    awaiting_page,  // asked for: the page draws it; the layer still lets everything through
    open,           // drawn: the layer takes the pointer and the keys
  };

  Phase phase() const { return phase_; }
  bool active() const { return phase_ != Phase::closed; }
  bool takes_input() const { return phase_ == Phase::open; }

  // The overlay asks for a calibration at `now`. One already open stays open (its page
  // starts it over); otherwise the page's word is awaited from `now` on.
  void request(Clock::time_point now);
  // The page says the calibration is drawn. Answers true when the layer is to take the
  // input now (the start was awaiting it); a word that comes late or unasked changes
  // nothing.
  bool page_drawn();
  // Answers true, once, when the page has not drawn the calibration asked for by `now`
  // within kDrawLimit; the start is then given up.
  bool give_up_if_late(Clock::time_point now);
  // Ends it, however it ends; answers whether it was active.
  bool end();

 private:
  Phase phase_ = Phase::closed;
  Clock::time_point asked_at_{};
};

}  // namespace quor::app

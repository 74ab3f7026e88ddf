#pragma once
// When the overlay panel and the badge layer are on screen, and the tray menu.
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "app/app.h"

namespace quor::app {

struct VisibilityDecision {
  bool active = false;  // not replaying and something under way
  bool show = false;    // the overlay
  bool badges = false;  // the badge layer
  bool operator==(const VisibilityDecision&) const = default;
};

// force_visible, or (active and not user_hidden); badges only during a live draft.
VisibilityDecision decide_visibility(std::string_view activity, bool replaying, bool user_hidden, bool force_visible);

// The "[vis] ..." line for a decision.
std::string visibility_line(const VisibilityDecision& decision, bool user_hidden);

// Runs on the main thread: the overlay's and then the badge layer's show or hide, and
// the end of a badge calibration start that its page did not draw in time.
void show_main_and_badges(const App& app, bool show, bool badges);

struct VisibilityLoopOptions {
  std::chrono::milliseconds fallback{2000};           // the longest wait between passes
  std::function<void(std::string_view line)> report;  // none: the standard error stream
};

// Passes when woken (App::visibility_wake: an event sent to the pages, a tray item, the
// overlay's hide or reset) and at the latest every `fallback`, for what gives no wake
// (a window that something else showed or hid, a badge calibration its page did not
// draw in time). A pass reads the Engine's activity and flags, writes the "[vis]" line
// on the first pass and on every change of the decision, and posts the windows'
// showing or hiding to the main thread, where it is done whenever the windows do not
// stand as decided.
class VisibilityLoop {
 public:
  VisibilityLoop(const App& app, VisibilityLoopOptions options = {});
  // One pass (without the wait before it).
  void pass_once();
  // Waits and passes until `stop` is requested (never, for the program's own loop).
  void run(std::stop_token stop = {});

 private:
  const App& app_;
  VisibilityLoopOptions options_;
  std::optional<bool> previous_show_;
};

// The tray menu's items: "dashboard", "show", "draft-build", "hide", "reset-position",
// "quit"; any other id does nothing.
void on_tray_menu_event(const App& app, std::string_view item_id);

}  // namespace quor::app

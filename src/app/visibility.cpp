#include "app/visibility.h"

#include <cstdio>
#include <exception>
#include <string>

#include "app/window_ops.h"
#include "config/app_windows.h"

namespace quor::app {
namespace {

const char* text(bool value) { return value ? "true" : "false"; }

void report_to_stderr(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void show_draft_build(const App& app) {
  std::optional<draft::advisor::DraftSummary> summary;
  {
    std::lock_guard lock(app.engine.mutex);
    cards::CardBackfillContext backfill = app.engine.card_backfill();
    draft::advisor::AdvisorContext advisor = app.engine.advisor(backfill);
    summary = draft::advisor::build_draft_summary(advisor);
    if (!summary) return;
    app.engine.draft_summary = *summary;
    app.engine.draft.reset();
    app.engine.deck.reset();
    app.engine.activity = kActivityDraftSummary;
    // The summary just built is the one sent: a line handled after this lock cannot
    // swap another in between.
    app.emit(kDraftSummaryUpdate, draft_summary_payload(*summary));
  }
  app.emit(kActivityUpdate, activity_payload(kActivityDraftSummary));
  set_main_visible(app, true);
}

bool on_screen(const App& app, std::string_view label) {
  auto visible = app.desktop.is_visible(label);
  return visible && *visible;
}

// Whether the windows already stand as decided: the overlay and the badge layer shown
// or hidden as they should be, no card preview or badge calibration left over a hidden
// one, and (without a tray host) the companion on screen while the overlay is away. A
// pass then has nothing to ask of them: asking again would only wake the overlay's
// page with the preview's notice four times a second while nothing is on screen.
bool windows_stand_as_decided(const App& app, bool show, bool badges) {
  using namespace config;
  if (app.desktop.has_window(kMainWindow) && on_screen(app, kMainWindow) != show) return false;
  if (app.desktop.has_window(kDraftBadgesWindow) && on_screen(app, kDraftBadgesWindow) != badges) return false;
  if (app.badge_calibration.active() && !badges) return false;
  if (!show && app.desktop.has_window(kCardPreviewWindow) && on_screen(app, kCardPreviewWindow)) return false;
  if (!show && !app.desktop.tray_host_present() && app.desktop.has_window(kDashboardWindow) &&
      !on_screen(app, kDashboardWindow)) {
    return false;
  }
  return true;
}

}  // namespace

VisibilityDecision decide_visibility(std::string_view activity, bool replaying, bool user_hidden, bool force_visible) {
  VisibilityDecision decision;
  decision.active = !replaying && !activity.empty();
  decision.show = force_visible || (decision.active && !user_hidden);
  decision.badges = decision.show && activity == kActivityDraft;
  return decision;
}

std::string visibility_line(const VisibilityDecision& decision, bool user_hidden) {
  return std::string("[vis] frontmost=None active=") + text(decision.active) + " hidden=" + text(user_hidden) +
         " -> show=" + text(decision.show);
}

void show_main_and_badges(const App& app, bool show, bool badges) {
  set_main_visible(app, show);
  set_badges_visible(app, badges);
}

VisibilityLoop::VisibilityLoop(const App& app, VisibilityLoopOptions options) : app_(app), options_(std::move(options)) {
  if (!options_.report) options_.report = report_to_stderr;
}

void VisibilityLoop::pass_once() {
  try {
    VisibilityDecision decision;
    bool user_hidden = false;
    bool dashboard_pending = false;
    {
      std::lock_guard lock(app_.engine.mutex);
      const Engine& engine = app_.engine;
      user_hidden = engine.user_hidden;
      decision = decide_visibility(engine.activity, engine.replaying, engine.user_hidden, engine.force_visible);
      dashboard_pending = engine.dashboard_requested;
    }
    if (!previous_show_ || *previous_show_ != decision.show) {
      options_.report(visibility_line(decision, user_hidden));
      previous_show_ = decision.show;
    }
    const App* app = &app_;
    app_.desktop.dispatch([app, decision, dashboard_pending] {
      try {
        if (!windows_stand_as_decided(*app, decision.show, decision.badges)) {
          show_main_and_badges(*app, decision.show, decision.badges);
        }
        // Every pass, also while the windows stand as decided: a start the page has not
        // drawn in time is given up.
        give_up_late_badge_calibration(*app);
        // A pending request for the companion ends once the companion is not on
        // screen. Asked here, on the main thread, where window calls belong; the
        // Engine is locked only after the window answered.
        if (dashboard_pending) {
          auto visible = app->desktop.is_visible(config::kDashboardWindow);
          if (!visible || !*visible) {
            std::lock_guard lock(app->engine.mutex);
            app->engine.dashboard_requested = false;
          }
        }
      } catch (const std::exception& error) {
        report_to_stderr(std::string("[vis] showing or hiding the windows failed: ") + error.what());
      }
    });
  } catch (const std::exception& error) {
    options_.report(std::string("[vis] a pass failed: ") + error.what());
  }
}

void VisibilityLoop::run(std::stop_token stop) {
  std::stop_callback wake_on_stop(stop, [wake = app_.visibility_wake] { wake->wake(); });
  while (!stop.stop_requested()) {
    app_.visibility_wake->wait(options_.fallback);
    if (stop.stop_requested()) return;
    pass_once();
  }
}

void on_tray_menu_event(const App& app, std::string_view item_id) {
  try {
    if (item_id == "show") {
      {
        std::lock_guard lock(app.engine.mutex);
        app.engine.user_hidden = false;
        app.engine.force_visible = true;
      }
      set_main_visible(app, true);
    } else if (item_id == "hide") {
      {
        std::lock_guard lock(app.engine.mutex);
        app.engine.user_hidden = true;
        app.engine.force_visible = false;
      }
      set_main_visible(app, false);
    } else if (item_id == "dashboard") {
      {
        std::lock_guard lock(app.engine.mutex);
        app.engine.dashboard_requested = true;
      }
      set_main_visible(app, false);
      if (app.desktop.has_window(config::kDashboardWindow)) {
        (void)app.desktop.show(config::kDashboardWindow);
        (void)app.desktop.focus(config::kDashboardWindow);
      }
    } else if (item_id == "reset-position") {
      reset_overlay_position(app);
    } else if (item_id == "quit") {
      app.quit(0);
    } else if (item_id == "draft-build") {
      show_draft_build(app);
    }
  } catch (const std::exception& error) {
    report_to_stderr(std::string("[tray] the menu item failed: ") + error.what());
  }
  // An item that moved the overlay or changed the flags: the loop decides again at once
  // (the companion's item hides the overlay, which a draft under way brings back).
  app.visibility_wake->wake();
}

}  // namespace quor::app

#include "app/visibility.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/commands.h"
#include "app/window_ops.h"
#include "app_fixture.h"
#include "config/app_windows.h"

namespace quor::app {
namespace {

TEST(DecideVisibility, FollowsTheTruthTable) {
  struct Case {
    const char* activity;
    bool replaying, user_hidden, force_visible;
    bool active, show, badges;
  };
  const Case cases[] = {
      {"", true, false, false, false, false, false},
      {"draft", true, false, false, false, false, false},  // still replaying
      {"draft", true, false, true, false, true, true},     // forced during the replay
      {"draft", false, false, false, true, true, true},
      {"deck", false, false, false, true, true, false},
      {"draft-summary", false, false, false, true, true, false},
      {"draft", false, true, false, true, false, false},  // hidden by the user
      {"draft", false, true, true, true, true, true},     // the tray's force wins
      {"", false, false, true, false, true, false},
      {"", false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_visibility(c.activity, c.replaying, c.user_hidden, c.force_visible),
              (VisibilityDecision{c.active, c.show, c.badges}))
        << c.activity << " replaying=" << c.replaying << " hidden=" << c.user_hidden << " force=" << c.force_visible;
  }
}

class VisibilityTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    for (const auto& options : {config::main_window(), config::dashboard_window(false), config::card_preview_window(),
                                config::draft_badges_window()}) {
      ASSERT_TRUE(desktop_.create_window(options));
    }
    VisibilityLoopOptions options;
    options.report = [this](std::string_view line) { lines_.emplace_back(line); };
    loop_ = std::make_unique<VisibilityLoop>(*app_, std::move(options));
  }
  void pass() {
    loop_->pass_once();
    desktop_.drain();
  }
  void set(std::string activity, bool replaying, bool user_hidden = false) {
    std::lock_guard lock(engine_->mutex);
    engine_->activity = std::move(activity);
    engine_->replaying = replaying;
    engine_->user_hidden = user_hidden;
  }
  bool shown(std::string_view label) { return desktop_.state(label)->visible; }
  size_t scripts_in(std::string_view label) {
    size_t count = 0;
    for (const auto& run : desktop_.scripts()) count += run.label == label;
    return count;
  }

  std::vector<std::string> lines_;
  std::unique_ptr<VisibilityLoop> loop_;
};

TEST_F(VisibilityTest, PassesShowAndHideAndSpeakOnlyOnChanges) {
  struct Step {
    const char* activity;
    bool replaying, user_hidden;
    bool overlay, badges;
    const char* line;  // nullptr: no line this pass
  };
  const Step steps[] = {
      {"", true, false, false, false, "[vis] frontmost=None active=false hidden=false -> show=false"},
      {"", true, false, false, false, nullptr},
      {"draft", false, false, true, true, "[vis] frontmost=None active=true hidden=false -> show=true"},
      {"deck", false, false, true, false, nullptr},
      {"deck", false, true, false, false, "[vis] frontmost=None active=true hidden=true -> show=false"},
      {"draft-summary", false, false, true, false, "[vis] frontmost=None active=true hidden=false -> show=true"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.activity);
    lines_.clear();
    set(step.activity, step.replaying, step.user_hidden);
    pass();
    EXPECT_EQ(shown("main"), step.overlay);
    EXPECT_EQ(shown("draft-badges"), step.badges);
    EXPECT_TRUE(desktop_.state("main")->always_on_top);
    if (step.line) EXPECT_EQ(lines_, std::vector<std::string>{step.line});
    else EXPECT_TRUE(lines_.empty());
  }
}

// Windows that stand as decided are left alone: a hidden overlay's page is not woken
// by the preview's notice on every pass. Windows moved behind the loop's back are put
// back on the next pass.
TEST_F(VisibilityTest, PassesLeaveWindowsAloneWhileTheyStandAsDecided) {
  set("", false);
  pass();
  ASSERT_FALSE(shown("main"));
  const size_t notices = scripts_in("main");
  for (int i = 0; i < 3; ++i) pass();
  EXPECT_EQ(scripts_in("main"), notices) << "nothing sent to the hidden overlay's page";

  ASSERT_TRUE(desktop_.show("main"));
  ASSERT_TRUE(desktop_.show("card-preview"));
  pass();
  EXPECT_FALSE(shown("main")) << "hidden again";
  EXPECT_FALSE(shown("card-preview"));
  EXPECT_EQ(scripts_in("main"), notices + 1) << "the overlay's page told the preview went";

  set("draft", false);
  pass();
  ASSERT_TRUE(shown("main"));
  ASSERT_TRUE(desktop_.hide("draft-badges"));
  pass();
  EXPECT_TRUE(shown("draft-badges")) << "shown again";
}

TEST_F(VisibilityTest, APendingCompanionRequestEndsOnceTheCompanionIsAway) {
  set("draft", false);
  on_tray_menu_event(*app_, "dashboard");
  desktop_.drain();
  EXPECT_TRUE(shown("dashboard"));
  EXPECT_FALSE(shown("main"));
  pass();
  EXPECT_TRUE(shown("main")) << "the overlay returns beside the companion during a draft";
  {
    std::lock_guard lock(engine_->mutex);
    EXPECT_TRUE(engine_->dashboard_requested);
  }
  ASSERT_TRUE(desktop_.hide("dashboard"));
  pass();
  std::lock_guard lock(engine_->mutex);
  EXPECT_FALSE(engine_->dashboard_requested);
}

TEST_F(VisibilityTest, TrayShowHideAndUnknownItems) {
  set("", false);
  on_tray_menu_event(*app_, "show");
  pass();
  EXPECT_TRUE(shown("main")) << "forced on while nothing is under way";
  on_tray_menu_event(*app_, "hide");
  pass();
  EXPECT_FALSE(shown("main"));
  {
    std::lock_guard lock(engine_->mutex);
    EXPECT_TRUE(engine_->user_hidden);
    EXPECT_FALSE(engine_->force_visible);
  }
  on_tray_menu_event(*app_, "reset-position");
  EXPECT_EQ(desktop_.state("main")->position, (platform::PhysicalPosition{24, 80}));
  on_tray_menu_event(*app_, "no-such-item");
  EXPECT_FALSE(desktop_.exit_code());
  on_tray_menu_event(*app_, "quit");
  desktop_.drain();
  EXPECT_EQ(desktop_.exit_code(), 0);
}

// Without a tray host the companion is the only way back to the overlay and to Quit:
// however the overlay leaves the screen while the companion is closed, the companion
// comes back, and its close button keeps it while the overlay is away. With a tray host
// the companion stays closed.
TEST_F(VisibilityTest, WithoutATrayHostTheCompanionComesBackHoweverTheOverlayLeaves) {
  ASSERT_TRUE(desktop_.on_window_event("main", [this](platform::WindowEvent& event) {
    on_overlay_window_event(*app_, event);
  }));
  ASSERT_TRUE(desktop_.on_window_event("dashboard", [this](platform::WindowEvent& event) {
    on_dashboard_window_event(*app_, event);
  }));
  struct Way {
    const char* name;
    std::function<void()> leave;
  };
  const Way ways[] = {
      {"the draft ends and nothing is under way", [this] { set("", false); pass(); }},
      {"the log is read again from its start", [this] { set("draft", true); pass(); }},
      {"the user hides it from the page", [this] { set_overlay_hidden(*app_, true); }},
      {"the user closes it (Alt+F4)", [this] { desktop_.user_closes("main"); }},
      {"the tray's Hide Overlay", [this] { on_tray_menu_event(*app_, "hide"); }},
  };
  for (bool tray_host : {false, true}) {
    desktop_.set_tray_host_present(tray_host);
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.name) + (tray_host ? ", with a tray host" : ", without a tray host"));
      {
        std::lock_guard lock(engine_->mutex);
        engine_->force_visible = false;
      }
      set("draft", false);
      pass();
      ASSERT_TRUE(shown("main"));
      desktop_.user_closes("dashboard");
      ASSERT_FALSE(shown("dashboard")) << "the overlay is on screen: the companion may go";

      way.leave();
      desktop_.drain();
      EXPECT_FALSE(shown("main"));
      EXPECT_EQ(shown("dashboard"), !tray_host);
      desktop_.user_closes("dashboard");
      pass();
      EXPECT_EQ(shown("dashboard"), !tray_host) << "closed while the overlay is away";
    }
  }
}

TEST_F(VisibilityTest, ShowDraftBuildSendsTheSummaryItBuilt) {
  set("", false);
  on_tray_menu_event(*app_, "draft-build");  // no pool: nothing at all
  desktop_.drain();
  EXPECT_TRUE(desktop_.events_received("main").empty());
  {
    std::lock_guard lock(engine_->mutex);
    EXPECT_EQ(engine_->activity, "");
    engine_->pool = {92098, 92114};
    engine_->draft = draft::advisor::DraftView{};
  }
  on_tray_menu_event(*app_, "draft-build");
  desktop_.drain();
  auto events = desktop_.events_received("main");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "draft-summary-update");
  EXPECT_EQ(events[1], (std::pair<std::string, std::string>{"activity-update", "\"draft-summary\""}));
  EXPECT_TRUE(shown("main"));
  nlohmann::json snapshot = overlay_snapshot(*engine_);
  EXPECT_EQ(snapshot["activity"], "draft-summary");
  EXPECT_TRUE(snapshot["draft"].is_null());
  EXPECT_TRUE(snapshot["deck"].is_null());
  EXPECT_EQ(snapshot["draft_summary"], nlohmann::json::parse(events[0].second));
}


// The loop passes when something may have moved the windows, not on a timer: with its
// fallback wait longer than any test, each of these wakes it to decide again.
TEST_F(VisibilityTest, TheLoopDecidesAgainWhenWokenWithoutWaitingForItsTimer) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  VisibilityLoopOptions options;
  options.fallback = std::chrono::hours(24);
  options.report = [&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
    changed.notify_all();
  };
  VisibilityLoop loop(*app_, std::move(options));
  std::jthread running([&loop](std::stop_token stop) { loop.run(stop); });
  auto next_line = [&](size_t count) {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return lines.size() >= count; }));
    return lines.size() >= count ? lines[count - 1] : std::string();
  };
  const std::string shown = "[vis] frontmost=None active=true hidden=false -> show=true";
  const std::string hidden = "[vis] frontmost=None active=true hidden=true -> show=false";

  set("draft", false);
  app_->emit(kActivityUpdate, R"("draft")");  // the log watcher's event
  EXPECT_EQ(next_line(1), shown);
  app_->event_sink()(kDraftUpdate, "null");  // its sink wakes the loop too
  set_overlay_hidden(*app_, true);           // the overlay's own hide
  EXPECT_EQ(next_line(2), hidden);
  reset_overlay_position(*app_);
  EXPECT_EQ(next_line(3), shown);
  on_tray_menu_event(*app_, "hide");
  EXPECT_EQ(next_line(4), hidden);
  on_tray_menu_event(*app_, "show");
  EXPECT_EQ(next_line(5), shown);
  running.request_stop();
}

TEST(WakeSignal, AWakeEndsOneWaitEvenWhenGivenBeforeIt) {
  WakeSignal signal;
  EXPECT_FALSE(signal.wait(std::chrono::milliseconds(0)));
  signal.wake();
  signal.wake();
  EXPECT_TRUE(signal.wait(std::chrono::hours(24)));
  EXPECT_FALSE(signal.wait(std::chrono::milliseconds(0))) << "taken by the wait it ended";
}

}  // namespace
}  // namespace quor::app

#include "app/window_ops.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app_fixture.h"
#include "config/access_rules.h"
#include "config/app_windows.h"

namespace quor::app {
namespace {

using platform::HeadlessDesktop;
using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class WindowOpsTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    for (const auto& options : {config::main_window(), config::dashboard_window(false), config::card_preview_window(),
                                config::draft_badges_window()}) {
      ASSERT_TRUE(desktop_.create_window(options));
    }
  }
  const HeadlessDesktop::WindowState& main() { return *desktop_.state("main"); }
  const HeadlessDesktop::WindowState& preview() { return *desktop_.state("card-preview"); }
  std::vector<std::string> scripts_in(std::string_view label) {
    std::vector<std::string> out;
    for (const auto& run : desktop_.scripts()) {
      if (run.label == label) out.push_back(run.script);
    }
    return out;
  }
};

TEST_F(WindowOpsTest, FitOverlayHeightRoundsAndHolds) {
  struct Case {
    double height;
    uint32_t expected;
  };
  for (const Case& c : {Case{111.5, 112}, Case{760.49, 760}, Case{2000, 760}, Case{300.5, 301}}) {
    fit_overlay_height(*app_, c.height);
    EXPECT_EQ(main().inner.height, c.expected) << c.height;
  }
  const PhysicalSize before = main().inner;
  fit_overlay_height(*app_, kNaN);
  fit_overlay_height(*app_, INFINITY);
  EXPECT_EQ(main().inner, before);
}

TEST_F(WindowOpsTest, MoveOverlayByScalesAndRoundsAwayFromZero) {
  struct Case {
    double scale;
    double dx, dy;
    PhysicalPosition moved;
  };
  const Case cases[] = {
      {1.0, 1.5, -1.5, {2, -2}},
      {1.25, 2, 0, {3, 0}},  // 2.5 rounds away from zero
      {1.0, kNaN, 10, {0, 0}},
      {1.0, 3, INFINITY, {0, 0}},
  };
  for (const Case& c : cases) {
    desktop_.set_monitors({Monitor{"m", {0, 0}, {1920, 1080}, c.scale}});
    ASSERT_TRUE(desktop_.set_outer_position("main", {100, 100, platform::Unit::physical}));
    move_overlay_by(*app_, c.dx, c.dy);
    EXPECT_EQ(main().position, (PhysicalPosition{100 + c.moved.x, 100 + c.moved.y})) << c.scale << " " << c.dx;
  }
}

TEST_F(WindowOpsTest, CardPreviewFlipsLeftAndStaysOnItsMonitor) {
  desktop_.set_monitors({Monitor{"m", {0, 0}, {1920, 1080}, 1.0}});
  ASSERT_TRUE(desktop_.set_inner_size("main", {240, 680, platform::Unit::physical}));
  ASSERT_TRUE(desktop_.set_inner_size("card-preview", {244, 340, platform::Unit::physical}));
  struct Case {
    PhysicalPosition overlay;
    double y;
    PhysicalPosition expected;
  };
  const Case cases[] = {
      {{100, 100}, 50, {352, 150}},      // right of the overlay, 12 pixels away
      {{1600, 100}, 50, {1344, 150}},    // past the right edge: on the left instead
      {{100, 700}, 300, {352, 740}},     // near the bottom: raised to end at the edge
      {{100, 100}, -500, {352, 0}},      // above the top: held at the top
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(desktop_.set_outer_position("main", {double(c.overlay.x), double(c.overlay.y), platform::Unit::physical}));
    move_card_preview(*app_, c.y);
    EXPECT_EQ(preview().position, c.expected) << c.overlay.x << "," << c.overlay.y << " y=" << c.y;
  }
  // A preview larger than its monitor is raised to the monitor's start, then lowered
  // to the end of the (empty) range, without failing.
  ASSERT_TRUE(desktop_.set_inner_size("card-preview", {2400, 1400, platform::Unit::physical}));
  move_card_preview(*app_, 10);
  EXPECT_EQ(preview().position, (PhysicalPosition{1920 - 2400, 1080 - 1400}));
}

TEST_F(WindowOpsTest, ShowCardPreviewHandsTheImageToItsPageAsAString) {
  show_card_preview(*app_, R"(https://x/"a\b".png)", 20);
  EXPECT_TRUE(preview().visible);
  EXPECT_EQ(scripts_in("card-preview").back(), R"(window.__quorSetCardImage("https://x/\"a\\b\".png");)");
  show_card_preview(*app_, "", 20);  // an empty image hides it and tells the overlay
  EXPECT_FALSE(preview().visible);
  EXPECT_EQ(scripts_in("main").back(), "window.__quorCardPreviewDismissed?.();");
}

TEST_F(WindowOpsTest, CompactAndDetailSizesAndCalibration) {
  show_card_preview(*app_, "img", 0);
  set_overlay_compact(*app_, true);
  EXPECT_FALSE(preview().visible);
  EXPECT_EQ(main().inner, (PhysicalSize{240, 38}));
  set_draft_detail(*app_, true);
  EXPECT_EQ(main().inner, (PhysicalSize{410, 660}));
  set_draft_detail(*app_, false);
  EXPECT_EQ(main().inner, (PhysicalSize{262, 118}));

}

// By default the overlay (at 24, up to 410 wide in the draft's detail) and the centred
// companion do not overlap where the monitor has room for both side by side.
TEST_F(WindowOpsTest, TheCompanionStandsClearOfTheOverlayWhereThereIsRoom) {
  struct Case {
    uint32_t monitor_width;
    int32_t overlay_x, companion_x;
    int32_t expected_x;
  };
  const Case cases[] = {
      {1920, 24, 420, 446},   // centred on 1920: moved right of the overlay's widest form
      {1920, 1500, 420, 420}, // the overlay elsewhere: left alone
      {1920, 24, 600, 600},   // already clear
      {1280, 24, 100, 100},   // no room for both: stays centred
  };
  for (const Case& c : cases) {
    desktop_.set_monitors({Monitor{"m", {0, 0}, {c.monitor_width, 1080}, 1.0}});
    ASSERT_TRUE(desktop_.set_outer_position("main", {static_cast<double>(c.overlay_x), 80, platform::Unit::physical}));
    ASSERT_TRUE(desktop_.set_outer_position("dashboard", {static_cast<double>(c.companion_x), 180, platform::Unit::physical}));
    place_companion_clear_of_overlay(*app_);
    EXPECT_EQ(desktop_.state("dashboard")->position, (PhysicalPosition{c.expected_x, 180})) << c.monitor_width << " " << c.overlay_x;
  }
}

TEST_F(WindowOpsTest, ABadgeCalibrationRunsOnlyWhileTheLayerIsOnScreen) {
  const auto badges = [this] { return *desktop_.state("draft-badges"); };
  EXPECT_TRUE(badges().click_through);
  auto refused = start_badge_calibration(*app_);
  ASSERT_FALSE(refused) << "the layer is hidden: nothing may take the input";
  EXPECT_EQ(refused.error(), "Badge alignment works while the draft badges are on screen.");
  EXPECT_TRUE(badges().click_through);
  EXPECT_TRUE(scripts_in("draft-badges").empty());

  set_badges_visible(*app_, true);
  ASSERT_TRUE(start_badge_calibration(*app_));
  EXPECT_TRUE(badges().click_through) << "nothing is held before the page has drawn the calibration";
  EXPECT_EQ(scripts_in("draft-badges").back(), "window.__quorStartBadgeCalibration?.();");
  badge_calibration_drawn(*app_);
  EXPECT_FALSE(badges().click_through);
  set_badges_visible(*app_, true);  // the visibility loop's next pass changes nothing
  EXPECT_FALSE(badges().click_through);

  // Each way a calibration ends lets every click and key through again, as Cancel does.
  ASSERT_TRUE(desktop_.on_window_event("draft-badges", [this](platform::WindowEvent& event) {
    on_hide_on_close_window_event(*app_, "draft-badges", event);
  }));  // as the program's start-up does
  struct End {
    const char* how;
    std::function<void()> end;
    bool layer_stays;
  };
  const End ends[] = {
      {"Cancel or Save in its page", [this] { end_badge_calibration(*app_); }, true},
      {"the layer hidden (the draft ended, the overlay hidden)", [this] { set_badges_visible(*app_, false); }, false},
      {"Escape (the layer asks to close)",
       [this] {
         platform::WindowEvent close{platform::WindowEvent::Kind::close_requested, {}, {}};
         on_hide_on_close_window_event(*app_, "draft-badges", close);
         EXPECT_TRUE(close.close_prevented);
       },
       true},
      {"the layer unmapped by the window manager, or its page's process ended",
       [this] { desktop_.window_lets_input_through("draft-badges"); }, true},
  };
  for (const End& end : ends) {
    set_badges_visible(*app_, true);
    ASSERT_TRUE(start_badge_calibration(*app_)) << end.how;
    badge_calibration_drawn(*app_);
    ASSERT_FALSE(badges().click_through) << end.how;
    end.end();
    EXPECT_TRUE(badges().click_through) << end.how;
    EXPECT_EQ(badges().visible, end.layer_stays) << end.how;
    EXPECT_EQ(scripts_in("draft-badges").back(), "window.__quorStopBadgeCalibration?.();") << end.how;
    EXPECT_FALSE(app_->badge_calibration.active()) << end.how;
  }
  // The next draft's layer comes back passing everything through.
  set_badges_visible(*app_, true);
  EXPECT_TRUE(badges().click_through);
}

// The layer takes the input only once its page has drawn the calibration; a start it
// does not draw in time is given up with a word on the overlay, and a word from the
// page that comes late or unasked takes nothing.
TEST_F(WindowOpsTest, ACalibrationTakesInputOnlyOnceItsPageHasDrawnIt) {
  BadgeCalibration::Clock::time_point now{};
  app_->steady_now = [&now] { return now; };
  set_badges_visible(*app_, true);
  const auto takes_input = [this] { return !desktop_.state("draft-badges")->click_through; };
  const auto stops_told = [this] {
    return std::ranges::count(scripts_in("draft-badges"), std::string("window.__quorStopBadgeCalibration?.();"));
  };

  ASSERT_TRUE(start_badge_calibration(*app_));
  now += BadgeCalibration::kDrawLimit - std::chrono::milliseconds(1);
  give_up_late_badge_calibration(*app_);
  EXPECT_TRUE(app_->badge_calibration.active()) << "still within the limit";
  badge_calibration_drawn(*app_);
  EXPECT_TRUE(takes_input());
  now += BadgeCalibration::kDrawLimit * 2;
  give_up_late_badge_calibration(*app_);
  EXPECT_TRUE(takes_input()) << "a drawn calibration has no limit";
  end_badge_calibration(*app_);

  const auto stops_before = stops_told();
  ASSERT_TRUE(start_badge_calibration(*app_));
  now += BadgeCalibration::kDrawLimit;
  give_up_late_badge_calibration(*app_);
  EXPECT_FALSE(app_->badge_calibration.active());
  EXPECT_FALSE(takes_input());
  EXPECT_EQ(stops_told(), stops_before + 1) << "the page is told to leave the calibration";
  ASSERT_FALSE(scripts_in("main").empty());
  EXPECT_THAT(scripts_in("main").back(), ::testing::HasSubstr("__quorShowCalibrationRefusal"));
  EXPECT_THAT(scripts_in("main").back(), ::testing::HasSubstr("did not draw it in time"));
  give_up_late_badge_calibration(*app_);
  EXPECT_EQ(stops_told(), stops_before + 1) << "given up once";

  badge_calibration_drawn(*app_);  // the page's word after the start was given up
  EXPECT_FALSE(takes_input());
  EXPECT_EQ(stops_told(), stops_before + 2) << "a page showing a calibration nobody awaits is told to stop";
}

// The calibration takes every click and key over the screen: only the overlay's page
// starts it, once per click or key press of the user's there; any window may end it.
class BadgeCalibrationCommandTest : public testing::AppWindowsTest {
 protected:
  std::string error_of(std::string_view window, bool enabled) {
    auto envelope = desktop_.call_from_page(window, "set_badge_calibration",
                                            enabled ? R"({"enabled":true})" : R"({"enabled":false})");
    EXPECT_TRUE(envelope);
    auto reply = nlohmann::json::parse(envelope.value_or("{}"));
    return reply.value("ok", false) ? std::string() : reply.value("error", std::string("?"));
  }
  std::string error_of_drawn(std::string_view window) {
    auto envelope = desktop_.call_from_page(window, "badge_calibration_drawn");
    EXPECT_TRUE(envelope);
    auto reply = nlohmann::json::parse(envelope.value_or("{}"));
    return reply.value("ok", false) ? std::string() : reply.value("error", std::string("?"));
  }
  bool takes_input() { return !desktop_.state("draft-badges")->click_through; }
};

TEST_F(BadgeCalibrationCommandTest, OnlyTheOverlayStartsItAfterAClick) {
  ASSERT_TRUE(desktop_.show("draft-badges"));
  struct Refused {
    std::string_view window, clicked_in, error;
  };
  for (const Refused& c : {
           Refused{"card-preview", "card-preview", "Badge alignment can only be started from the overlay."},
           Refused{"draft-badges", "draft-badges", "Badge alignment can only be started from the overlay."},
           Refused{"dashboard", "dashboard", "Badge alignment can only be started from the overlay."},
           Refused{"main", "", "Badge alignment starts with a click or a key press in the overlay."},
           Refused{"main", "dashboard", "Badge alignment starts with a click or a key press in the overlay."},
       }) {
    if (!c.clicked_in.empty()) desktop_.user_clicks_in(c.clicked_in);
    EXPECT_EQ(error_of(c.window, true), c.error) << c.window;
    EXPECT_FALSE(takes_input()) << c.window;
  }
  desktop_.user_clicks_in("main");
  EXPECT_EQ(error_of("main", true), "");
  EXPECT_FALSE(takes_input()) << "not before the layer's page has drawn it";
  for (std::string_view other : {"main", "dashboard", "card-preview"}) {
    EXPECT_EQ(error_of_drawn(other), "Only the badge layer draws the badge alignment.") << other;
    EXPECT_FALSE(takes_input()) << other;
  }
  EXPECT_EQ(error_of_drawn("draft-badges"), "");
  EXPECT_TRUE(takes_input());
  EXPECT_EQ(error_of("draft-badges", false), "") << "the layer's own Cancel ends it";
  EXPECT_FALSE(takes_input());
  EXPECT_EQ(error_of("main", true), "Badge alignment starts with a click or a key press in the overlay.")
      << "one click starts one calibration";

  ASSERT_TRUE(desktop_.hide("draft-badges"));
  desktop_.user_clicks_in("main");
  EXPECT_EQ(error_of("main", true), "Badge alignment works while the draft badges are on screen.");
  EXPECT_FALSE(takes_input());
}

// A file that is not a layout at all is moved aside (and kept); one we could have
// written but out of bounds is only skipped.
TEST_F(WindowOpsTest, LayoutReaderIsStrict) {
  struct Case {
    const char* text;
    std::optional<OverlayLayout> expected;
    bool set_aside;
  };
  const Case cases[] = {
      {R"({"x":1650,"y":120,"width":480,"height":1360})", OverlayLayout{1650, 120, 480, 1360}, false},
      {R"( {"height":700,"width":300,"y":-50,"x":20,"note":1} )", OverlayLayout{20, -50, 300, 700}, false},
      {R"({"x":100,"y":100,"width":229,"height":700})", std::nullopt, false},
      {R"({"x":100,"y":100,"width":-5,"height":700})", std::nullopt, true},
      {R"({"x":100,"y":100,"width":300})", std::nullopt, true},
      {R"({"x":20.0,"y":100,"width":300,"height":700})", std::nullopt, true},
      {R"({"x":2e1,"y":100,"width":300,"height":700})", std::nullopt, true},
      {R"({"x":1,"x":2,"y":100,"width":300,"height":700})", std::nullopt, true},
      {R"({"x":1,"y":100,"width":300,"height":700} x)", std::nullopt, true},
      {"not json", std::nullopt, true},
      {"", std::nullopt, true},
  };
  const std::filesystem::path file = dir_ / "overlay-layout.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dir_.write("overlay-layout.json", c.text);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_overlay_layout(dir_.path()), c.expected);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::filesystem::exists(file), !c.set_aside);
    EXPECT_EQ(said.starts_with("[data] " + file.string() + " is damaged ("), c.set_aside) << said;
    if (!c.set_aside) continue;
    const std::string aside = said.substr(said.rfind(' ') + 1, said.size() - said.rfind(' ') - 2);
    EXPECT_EQ(quor::testing::TempDir::read(aside), c.text);
    std::filesystem::remove(aside);
  }
  EXPECT_EQ(load_overlay_layout(dir_ / "elsewhere"), std::nullopt);  // no file: nothing said, nothing moved
}

TEST_F(WindowOpsTest, SaveKeepsTheLastValidPlacement) {
  ASSERT_TRUE(save_overlay_layout(dir_.path(), {20, 30, 1400, 1600}));
  EXPECT_EQ(quor::testing::TempDir::read(dir_ / "overlay-layout.json"), R"({"x":20,"y":30,"width":1400,"height":1600})");
  ASSERT_TRUE(save_overlay_layout(dir_.path(), {20, 30, 1401, 1600}));
  ASSERT_TRUE(save_overlay_layout(dir_.path(), {20000, 30, 300, 700}));
  EXPECT_EQ(load_overlay_layout(dir_.path()), (OverlayLayout{20, 30, 1400, 1600}));
}

TEST_F(WindowOpsTest, MovesAndResizesOfTheOverlaySaveItsPlacement) {
  desktop_.set_command_handler({});
  (void)desktop_.on_window_event("main", [this](platform::WindowEvent& event) { on_overlay_window_event(*app_, event); });
  ASSERT_TRUE(desktop_.set_inner_size("main", {300, 700, platform::Unit::physical}));
  desktop_.user_moves("main", {40, 50});
  desktop_.drain();
  EXPECT_EQ(load_overlay_layout(dir_.path()), (OverlayLayout{40, 50, 300, 700}));
  desktop_.user_resizes("main", {320, 720});
  desktop_.drain();
  EXPECT_EQ(load_overlay_layout(dir_.path()), (OverlayLayout{40, 50, 320, 720}));
}

// The layout file is written only for a placement of the overlay on screen that
// differs from the one on disk: each write replaces the file, so a new inode shows it.
TEST_F(WindowOpsTest, LayoutIsWrittenOnlyFromTheOverlayOnScreenAndOnlyWhenItChanges) {
  (void)desktop_.on_window_event("main", [this](platform::WindowEvent& event) { on_overlay_window_event(*app_, event); });
  const auto file = dir_ / "overlay-layout.json";
  auto inode = [&]() -> std::optional<ino_t> {
    struct stat seen {};
    if (::stat(file.c_str(), &seen) != 0) return std::nullopt;
    return seen.st_ino;
  };
  ASSERT_TRUE(desktop_.set_inner_size("main", {240, 680, platform::Unit::physical}));
  ASSERT_TRUE(desktop_.show("main"));
  desktop_.user_moves("main", {40, 50});
  desktop_.drain();
  ASSERT_EQ(load_overlay_layout(dir_.path()), (OverlayLayout{40, 50, 240, 680}));
  const auto first = inode();

  struct Case {
    const char* what;
    bool visible;
    platform::WindowEvent event;
    bool written;
  };
  const Case cases[] = {
      {"the same place again", true, {platform::WindowEvent::Kind::moved, {40, 50}, {}}, false},
      {"the same size again", true, {platform::WindowEvent::Kind::resized, {}, {240, 680}}, false},
      {"a move of the hidden overlay", false, {platform::WindowEvent::Kind::moved, {0, 0}, {}}, false},
      {"a resize of the hidden overlay", false, {platform::WindowEvent::Kind::resized, {}, {240, 760}}, false},
      {"a real move on screen", true, {platform::WindowEvent::Kind::moved, {60, 70}, {}}, true},
  };
  auto before = first;
  for (Case c : cases) {
    ASSERT_TRUE(c.visible ? desktop_.show("main") : desktop_.hide("main"));
    on_overlay_window_event(*app_, c.event);
    EXPECT_EQ(inode() != before, c.written) << c.what;
    before = inode();
  }
  EXPECT_EQ(load_overlay_layout(dir_.path()), (OverlayLayout{60, 70, 240, 680}));
  desktop_.user_moves("main", {60, 70});  // where the event said the window went
  desktop_.drain();

  // A steady deck view asks for the height it already has: no request, no write.
  ASSERT_TRUE(desktop_.show("main"));
  fit_overlay_height(*app_, 700);
  desktop_.drain();
  before = inode();
  for (int pass = 0; pass < 20; ++pass) {
    fit_overlay_height(*app_, 700.2);
    desktop_.drain();
  }
  EXPECT_EQ(inode(), before);
  EXPECT_EQ(load_overlay_layout(dir_.path()), (OverlayLayout{60, 70, 240, 700}));
}

// Grown to the deck build's height at a place low on the 1920 x 1080 monitor, the overlay
// is moved up by the window manager to stay on screen: the file keeps the user's place.
// A move the window manager did not make for that reason is the user's and is kept.
TEST_F(WindowOpsTest, APlaceTakenOnlyToStayOnScreenKeepsTheUsersPlaceInTheFile) {
  (void)desktop_.on_window_event("main", [this](platform::WindowEvent& event) { on_overlay_window_event(*app_, event); });
  struct Case {
    const char* what;
    PhysicalPosition saved;
    PhysicalPosition moved_to;  // after growing to 760 px
    OverlayLayout expected;
  };
  const Case cases[] = {
      {"pushed up to the bottom edge", {100, 400}, {100, 320}, {100, 400, 240, 760}},
      {"pushed up and left at the corner", {1800, 400}, {1680, 320}, {1800, 400, 240, 760}},
      {"moved by the user elsewhere", {100, 400}, {100, 200}, {100, 200, 240, 760}},
      {"moved by the user while it fitted", {100, 300}, {100, 320}, {100, 320, 240, 760}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(desktop_.set_inner_size("main", {240, 680, platform::Unit::physical}));
    ASSERT_TRUE(desktop_.show("main"));
    desktop_.user_moves("main", c.saved);
    desktop_.drain();
    ASSERT_EQ(load_overlay_layout(dir_.path()), (OverlayLayout{c.saved.x, c.saved.y, 240, 680})) << c.what;
    fit_overlay_height(*app_, 760);
    desktop_.user_moves("main", c.moved_to);
    desktop_.drain();
    EXPECT_EQ(load_overlay_layout(dir_.path()), c.expected) << c.what;
    EXPECT_EQ(main().position, c.moved_to) << c.what << ": the window itself stays where it was moved";
  }
}

TEST_F(WindowOpsTest, ClosingAWindowOnlyHidesIt) {
  (void)desktop_.on_window_event("main", [this](platform::WindowEvent& event) { on_overlay_window_event(*app_, event); });
  (void)desktop_.on_window_event("dashboard",
                                 [this](platform::WindowEvent& event) { on_dashboard_window_event(*app_, event); });
  ASSERT_TRUE(desktop_.show("main"));
  ASSERT_TRUE(desktop_.show("dashboard"));
  {
    std::lock_guard lock(engine_->mutex);
    engine_->dashboard_requested = true;
  }
  desktop_.user_closes("main");
  desktop_.user_closes("dashboard");
  desktop_.drain();
  ASSERT_TRUE(desktop_.has_window("main"));
  ASSERT_TRUE(desktop_.has_window("dashboard"));
  EXPECT_FALSE(main().visible);
  EXPECT_FALSE(desktop_.state("dashboard")->visible);
  std::lock_guard lock(engine_->mutex);
  EXPECT_TRUE(engine_->user_hidden) << "Alt+F4 on the overlay acts as the user's hide";
  EXPECT_FALSE(engine_->dashboard_requested);
}

TEST_F(WindowOpsTest, ResetRestoresTheDefaultPlaceAndUnhides) {
  ASSERT_TRUE(save_overlay_layout(dir_.path(), {20, 30, 400, 700}));
  set_overlay_hidden(*app_, true);
  EXPECT_FALSE(main().visible);
  reset_overlay_position(*app_);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "overlay-layout.json"));
  EXPECT_EQ(main().inner, (PhysicalSize{240, 680}));
  EXPECT_EQ(main().position, (PhysicalPosition{24, 80}));
  EXPECT_TRUE(main().visible);
  EXPECT_TRUE(main().always_on_top);
  std::lock_guard lock(engine_->mutex);
  EXPECT_FALSE(engine_->user_hidden);
}

TEST_F(WindowOpsTest, FailedWindowRequestsStillAnswerNothing) {
  desktop_.fail_always(HeadlessDesktop::Operation::scale_factor);
  desktop_.fail_always(HeadlessDesktop::Operation::outer_position);
  desktop_.fail_always(HeadlessDesktop::Operation::eval);
  const PhysicalPosition before = main().position;
  move_overlay_by(*app_, 5, 5);
  move_card_preview(*app_, 5);
  fit_overlay_height(*app_, 300);  // a scale factor of 1 stands in
  hide_card_preview(*app_);
  EXPECT_EQ(main().position, before);
  EXPECT_EQ(main().inner.height, 300u);
}

}  // namespace
}  // namespace quor::app

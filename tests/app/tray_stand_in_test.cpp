// Where the session has no tray host, the companion window runs the tray menu's Show
// Overlay and Quit through two commands.
#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/window_ops.h"
#include "app_fixture.h"
#include "config/access_rules.h"
#include "config/app_windows.h"

namespace quor::app {
namespace {

using nlohmann::json;

class TrayStandInTest : public testing::AppWindowsTest {
 protected:
  json call(std::string_view command, std::string_view args, std::string_view window) {
    auto envelope = desktop_.call_from_page(window, command, args);
    EXPECT_TRUE(envelope);
    return envelope ? json::parse(*envelope) : json();
  }
};

TEST_F(TrayStandInTest, TheCompanionAsksWhetherATrayHostRuns) {
  EXPECT_EQ(call("get_tray_host", "{}", "dashboard")["value"], true);
  desktop_.set_tray_host_present(false);
  EXPECT_EQ(call("get_tray_host", "{}", "dashboard")["value"], false);
}

TEST_F(TrayStandInTest, OnlyTheCompanionRunsOnlyShowOverlayAndQuit) {
  desktop_.set_tray_host_present(false);
  {
    std::lock_guard lock(engine_->mutex);
    engine_->user_hidden = true;
  }
  ASSERT_TRUE(desktop_.hide("main"));
  struct Refused {
    std::string_view window, args, error;
  };
  for (const Refused& refused : {
           Refused{"main", R"({"item":"show"})", "The tray menu's items can only be run from the companion window."},
           Refused{"draft-badges", R"({"item":"quit"})", "The tray menu's items can only be run from the companion window."},
           Refused{"dashboard", R"({"item":"hide"})", "The companion window offers only Show Overlay and Quit."},
           Refused{"dashboard", R"({"item":"dashboard"})", "The companion window offers only Show Overlay and Quit."},
           Refused{"dashboard", R"({"item":"Quit"})", "The companion window offers only Show Overlay and Quit."},
       }) {
    json reply = call("run_tray_item", refused.args, refused.window);
    EXPECT_EQ(reply.value("ok", true), false) << refused.window << " " << refused.args;
    EXPECT_EQ(reply.value("error", ""), refused.error) << refused.window << " " << refused.args;
  }
  EXPECT_FALSE(call("run_tray_item", "{}", "dashboard").value("ok", true));
  EXPECT_FALSE(desktop_.state("main")->visible);
  EXPECT_FALSE(desktop_.exit_code());

  // Either item needs the user's click or key press in the companion first, one per item.
  for (std::string_view item : {R"({"item":"show"})", R"({"item":"quit"})"}) {
    json reply = call("run_tray_item", item, "dashboard");
    EXPECT_EQ(reply.value("error", ""),
              "The tray menu's items need a click or a key press in the companion window first.")
        << item;
  }
  desktop_.user_clicks_in("main");
  EXPECT_FALSE(call("run_tray_item", R"({"item":"quit"})", "dashboard").value("ok", true))
      << "a click in another window does not count";
  desktop_.drain();
  EXPECT_FALSE(desktop_.state("main")->visible);
  EXPECT_FALSE(desktop_.exit_code());

  // Show Overlay does what the tray's item does: the overlay is back, and forced on.
  desktop_.user_clicks_in("dashboard");
  EXPECT_TRUE(call("run_tray_item", R"({"item":"show"})", "dashboard")["value"].is_null());
  EXPECT_TRUE(desktop_.state("main")->visible);
  {
    std::lock_guard lock(engine_->mutex);
    EXPECT_FALSE(engine_->user_hidden);
    EXPECT_TRUE(engine_->force_visible);
  }
  EXPECT_FALSE(call("run_tray_item", R"({"item":"quit"})", "dashboard").value("ok", true))
      << "one click runs one item";
  // A click arms an item only right after it: a page's own request long after a click
  // (30 s here) is refused.
  auto now = std::chrono::steady_clock::now();
  desktop_.set_user_action_clock([&now] { return now; });
  desktop_.user_clicks_in("dashboard");
  now += std::chrono::seconds(30);
  EXPECT_FALSE(call("run_tray_item", R"({"item":"quit"})", "dashboard").value("ok", true))
      << "a click long ago arms nothing";
  desktop_.user_clicks_in("dashboard");
  now += std::chrono::milliseconds(200);
  EXPECT_TRUE(call("run_tray_item", R"({"item":"quit"})", "dashboard")["value"].is_null());
  desktop_.drain();
  EXPECT_EQ(desktop_.exit_code(), 0);
}

// Without a tray host the companion is the only way back to a hidden overlay and to
// Quit: hiding the overlay while the companion is closed opens it, and its close button
// keeps it open while the overlay is hidden. With a tray host both only hide.
TEST_F(TrayStandInTest, WithoutATrayHostTheCompanionStaysWithinReachOfAHiddenOverlay) {
  for (std::string name : {"main", "dashboard"}) {
    ASSERT_TRUE(desktop_.on_window_event(name, [this, name](platform::WindowEvent& event) {
      if (name == "main") on_overlay_window_event(*app_, event);
      else on_dashboard_window_event(*app_, event);
    }));
  }
  const auto shown = [this](std::string_view label) { return desktop_.state(label)->visible; };
  for (bool tray_host : {false, true}) {
    SCOPED_TRACE(tray_host ? "with a tray host" : "without a tray host");
    desktop_.set_tray_host_present(tray_host);
    set_overlay_hidden(*app_, false);
    ASSERT_TRUE(desktop_.hide("dashboard"));
    // The overlay's Hide, and its close (Alt+F4), while the companion is closed.
    set_overlay_hidden(*app_, true);
    EXPECT_FALSE(shown("main"));
    EXPECT_EQ(shown("dashboard"), !tray_host);
    ASSERT_TRUE(desktop_.hide("dashboard"));
    set_overlay_hidden(*app_, false);
    desktop_.user_closes("main");
    EXPECT_EQ(shown("dashboard"), !tray_host) << "Alt+F4 on the overlay";
    // The companion's close button while the overlay is hidden, then while it is shown.
    ASSERT_TRUE(desktop_.show("dashboard"));
    const auto told_why = [this] {
      return std::count_if(desktop_.scripts().begin(), desktop_.scripts().end(), [](const auto& run) {
        return run.label == "dashboard" && run.script == "window.__quorCloseRefused?.();";
      });
    };
    const auto told_before = told_why();
    desktop_.user_closes("dashboard");
    EXPECT_EQ(shown("dashboard"), !tray_host);
    EXPECT_EQ(told_why() - told_before, tray_host ? 0 : 1) << "a refused close says why";
    set_overlay_hidden(*app_, false);
    desktop_.user_closes("dashboard");
    EXPECT_FALSE(shown("dashboard")) << "the overlay is on screen: the companion may go";
    EXPECT_EQ(told_why() - told_before, tray_host ? 0 : 1);
  }
}

}  // namespace
}  // namespace quor::app

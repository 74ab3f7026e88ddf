// Where the session has no tray host, the companion window runs the tray menu's Show
// Overlay and Quit through two commands.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands.h"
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

  // Show Overlay does what the tray's item does: the overlay is back, and forced on.
  EXPECT_TRUE(call("run_tray_item", R"({"item":"show"})", "dashboard")["value"].is_null());
  EXPECT_TRUE(desktop_.state("main")->visible);
  {
    std::lock_guard lock(engine_->mutex);
    EXPECT_FALSE(engine_->user_hidden);
    EXPECT_TRUE(engine_->force_visible);
  }
  EXPECT_TRUE(call("run_tray_item", R"({"item":"quit"})", "dashboard")["value"].is_null());
  desktop_.drain();
  EXPECT_EQ(desktop_.exit_code(), 0);
}

}  // namespace
}  // namespace quor::app

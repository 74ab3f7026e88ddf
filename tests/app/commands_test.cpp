#include "app/commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_fixture.h"
#include "config/access_rules.h"
#include "config/app_windows.h"

namespace quor::app {
namespace {

using nlohmann::json;

class CommandsTest : public testing::AppWindowsTest {
 protected:
  // The reply envelope of one call from a page of `window`.
  json call(std::string_view command, std::string_view args = "{}", std::string_view window = "main") {
    auto envelope = desktop_.call_from_page(window, command, args);
    EXPECT_TRUE(envelope);
    return envelope ? json::parse(*envelope) : json();
  }
  std::string error_of(std::string_view command, std::string_view args = "{}", std::string_view window = "main") {
    json reply = call(command, args, window);
    EXPECT_FALSE(reply.value("ok", true)) << reply.dump();
    return reply.value("error", "");
  }
};

TEST_F(CommandsTest, BadArgumentsAreRefusedBeforeTheBodyRuns) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"set_overlay_hidden", "{}",
       "invalid args `hidden` for command `set_overlay_hidden`: command set_overlay_hidden missing required key hidden"},
      {"set_overlay_hidden", R"({"hidden":"yes"})",
       "invalid args `hidden` for command `set_overlay_hidden`: invalid type: string \"yes\", expected a boolean"},
      {"sim_pick", R"({"chosenId":12.5})",
       "invalid args `chosenId` for command `sim_pick`: invalid type: floating point `12.5`, expected u32"},
      {"sim_pick", R"({"chosenId":-1})",
       "invalid args `chosenId` for command `sim_pick`: invalid type: integer `-1`, expected u32"},
      {"sim_pick", R"({"chosenId":4294967296})",
       "invalid args `chosenId` for command `sim_pick`: invalid value: integer `4294967296`, expected u32"},
      {"sim_start", R"({"set":"DSK","seed":1})",
       "invalid args `format` for command `sim_start`: command sim_start missing required key format"},
      {"move_overlay_by", R"({"dx":"1","dy":2})",
       "invalid args `dx` for command `move_overlay_by`: invalid type: string \"1\", expected f64"},
      {"set_17lands_config", R"({"enabled":true,"token":5})",
       "invalid args `token` for command `set_17lands_config`: invalid type: integer `5`, expected a string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.command, c.args, "dashboard"), c.error) << c.command << " " << c.args;
  }
  std::lock_guard lock(engine_->mutex);
  EXPECT_FALSE(engine_->user_hidden);
}

TEST_F(CommandsTest, UnknownNamesAreNotFound) {
  EXPECT_EQ(error_of("get_snapshots"), "Command get_snapshots not found");
  EXPECT_EQ(error_of("Get_snapshot"), "Command Get_snapshot not found");
}

TEST_F(CommandsTest, SnapshotWhileReplayingHidesEverythingButTheFlags) {
  quor::testing::ScopedEnv tab("QUOR_OVERLAY_INITIAL_TAB", "");
  quor::testing::ScopedEnv debug("QUOR_OVERLAY_DEBUG", nullptr);
  {
    std::lock_guard lock(engine_->mutex);
    engine_->user_hidden = true;
    engine_->activity = "draft";
    engine_->draft = draft::advisor::DraftView{};
    engine_->sim = draft::advisor::SimDraftState{"DSK", "PremierDraft"};
  }
  json reply = call("get_snapshot");
  ASSERT_TRUE(reply["ok"]);
  EXPECT_EQ(reply["value"], json::parse(R"({"activity":"syncing","deck":null,"draft":null,"draft_summary":null,
                                             "log":{"path":"","state":""},"overlay_tab":"","user_hidden":true})"));
}

TEST_F(CommandsTest, SnapshotAfterTheReplayShowsTheViews) {
  quor::testing::ScopedEnv tab("QUOR_OVERLAY_INITIAL_TAB", nullptr);
  {
    std::lock_guard lock(engine_->mutex);
    engine_->replaying = false;
  }
  json idle = call("get_snapshot")["value"];
  EXPECT_EQ(idle, json::parse(R"({"activity":"","deck":null,"draft":null,"draft_summary":null,
                                  "log":{"path":"","state":""},"overlay_tab":null,"sim":null,"user_hidden":false})"));
  {
    std::lock_guard lock(engine_->mutex);
    engine_->activity = "draft-summary";
    engine_->draft_summary = draft::advisor::DraftSummary{};
    engine_->sim = draft::advisor::SimDraftState{"DSK", "PremierDraft"};  // no ratings cached: no view
  }
  json summary = call("get_snapshot")["value"];
  EXPECT_EQ(summary["activity"], "draft-summary");
  EXPECT_TRUE(summary["draft_summary"].is_object());
  EXPECT_TRUE(summary["sim"].is_null());
}

// A page that sends back the revision it holds is told "unchanged" while the snapshot
// stays the same, and gets the whole snapshot again once anything in it changes, also
// when it changes back to a text it has seen before.
TEST_F(CommandsTest, SnapshotForAPageThatHoldsItsRevisionIsShortUntilItChanges) {
  quor::testing::ScopedEnv tab("QUOR_OVERLAY_INITIAL_TAB", nullptr);
  auto set_activity = [this](const char* activity) {
    std::lock_guard lock(engine_->mutex);
    engine_->replaying = false;
    engine_->activity = activity;
  };
  auto read = [this](const std::string& known) {
    return call("get_snapshot", json{{"known", known}}.dump())["value"];
  };
  set_activity("deck");
  json first = read("");
  ASSERT_TRUE(first["revision"].is_string());
  EXPECT_EQ(first["activity"], "deck");
  const std::string held = first["revision"];
  EXPECT_EQ(read(held), (json{{"revision", held}, {"unchanged", true}}));
  EXPECT_EQ(read("another"), first) << "a revision the page does not hold brings the whole snapshot";
  EXPECT_FALSE(call("get_snapshot")["value"].contains("revision")) << "a read that holds none is as ever";

  set_activity("draft-summary");
  json changed = read(held);
  EXPECT_EQ(changed["activity"], "draft-summary");
  EXPECT_NE(changed["revision"], held);
  set_activity("deck");
  json back = read(changed["revision"]);
  EXPECT_EQ(back["activity"], "deck") << "the old text again is a change for the page that holds the newer one";
  EXPECT_EQ(read(back["revision"])["unchanged"], true);
  EXPECT_EQ(error_of("get_snapshot", R"({"known":3})"),
            "invalid args `known` for command `get_snapshot`: invalid type: integer `3`, expected a string");
}

TEST_F(CommandsTest, VersionTakesTheBuildIdentifierAsItStands) {
  struct Case {
    const char* sha;
    const char* expected;
  };
  const Case cases[] = {{nullptr, "v0.4.2"}, {"", "v0.4.2"}, {"1a2b3c4", "v0.4.2 (g1a2b3c4)"}, {" x ", "v0.4.2 (g x )"}};
  for (const Case& c : cases) {
    quor::testing::ScopedEnv sha("QUOR_GIT_SHA", c.sha);
    EXPECT_EQ(call("get_version")["value"], c.expected);
  }
}

// The badge layer's page reads the game's window and the pointer in its own CSS pixels;
// where the desktop cannot tell (no X server) it gets null and a point far off screen.
TEST_F(CommandsTest, TheBadgeLayerReadsTheGameWindowAndThePointerInItsOwnPixels) {
  struct Case {
    const char* what;
    std::optional<platform::ScreenRect> game;
    std::optional<platform::PhysicalPosition> pointer;
    double scale;
    const char* geometry;
    const char* cursor;
  };
  // The layer covers the primary monitor from (100, 50); the page takes the answered
  // origin off the pointer, so the origin is the layer's: pointer minus origin is where
  // the pointer stands on the page, wherever the game's window is.
  const Case cases[] = {
      {"no X server", std::nullopt, std::nullopt, 1.0, "null", R"({"x":-10000.0,"y":-10000.0})"},
      {"the game full screen", platform::ScreenRect{100, 50, 1920, 1080}, platform::PhysicalPosition{640, 400}, 1.0,
       R"({"height":1080.0,"width":1920.0,"x":100.0,"y":50.0})", R"({"x":640.0,"y":400.0})"},
      {"the game in a window", platform::ScreenRect{400, 300, 1280, 720}, platform::PhysicalPosition{640, 400}, 1.0,
       R"({"height":720.0,"width":1280.0,"x":100.0,"y":50.0})", R"({"x":640.0,"y":400.0})"},
      {"the game minimised, the pointer known", std::nullopt, platform::PhysicalPosition{-5, 7}, 1.0, "null",
       R"({"x":-5.0,"y":7.0})"},
      {"a screen at twice the scale", platform::ScreenRect{100, -40, 1280, 720}, platform::PhysicalPosition{301, 99},
       2.0, R"({"height":360.0,"width":640.0,"x":50.0,"y":25.0})", R"({"x":150.5,"y":49.5})"},
  };
  for (const Case& c : cases) {
    desktop_.set_monitors({platform::Monitor{"m", {0, 0}, {3840, 2160}, c.scale}});
    ASSERT_TRUE(desktop_.set_outer_position("draft-badges", {100, 50, platform::Unit::physical}));
    desktop_.set_game_window(c.game);
    desktop_.set_pointer_position(c.pointer);
    EXPECT_EQ(call("sync_badge_geometry", "{}", "draft-badges")["value"].dump(), c.geometry) << c.what;
    EXPECT_EQ(call("cursor_position", "{}", "draft-badges")["value"].dump(), c.cursor) << c.what;
  }
}

TEST_F(CommandsTest, HistorySnapshotPassesTheCatalogErrorsOn) {
  const std::string revision(64, 'a');
  struct Case {
    std::string code;
    std::string revision;
    const char* error;
  };
  const Case cases[] = {
      {"lci", revision, "invalid catalog code"},
      {"LCI", std::string(64, 'A'), "invalid historical source_revision"},
      // Without a cache file the reader's own error comes through.
      {"LCI", revision, "catalog-cache.json: No such file or directory"},
  };
  for (const Case& c : cases) {
    json args = {{"code", c.code}, {"sourceRevision", c.revision}};
    EXPECT_TRUE(error_of("get_catalog_history_snapshot", args.dump()).ends_with(c.error)) << c.code;
  }
}

TEST_F(CommandsTest, UploaderSettingsChangeOnlyFromTheCompanion) {
  const std::string args = R"({"enabled":true,"token":null,"executable":"/bin/true"})";
  EXPECT_EQ(error_of("set_17lands_config", args, "main"),
            "The 17Lands uploader settings can only be changed from the companion window.");
  EXPECT_EQ(error_of("set_17lands_config", args, "dashboard"),
            "A valid 17Lands client token is required when upload is enabled.");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "17lands.json"));
  json status = call("get_17lands_status", "{}", "dashboard")["value"];
  EXPECT_EQ(status["enabled"], false);
}

TEST_F(CommandsTest, MatchHistoryAndPracticeResetReachTheEngine) {
  json history = call("get_match_history")["value"];
  EXPECT_EQ(history["matches"], 0);
  {
    std::lock_guard lock(engine_->mutex);
    engine_->sim = draft::advisor::SimDraftState{"DSK", "PremierDraft"};
  }
  EXPECT_TRUE(call("sim_reset")["value"].is_null());
  std::lock_guard lock(engine_->mutex);
  EXPECT_FALSE(engine_->sim);
}

TEST_F(CommandsTest, PracticeDraftThroughTheCommands) {
  {
    std::lock_guard lock(engine_->mutex);
    engine_->replaying = false;
  }
  struct Refusal {
    std::string_view command;
    std::string_view args;
    std::string_view error;
  };
  const Refusal refusals[] = {
      {"sim_pick", R"({"chosenId":1})", "No draft in progress."},
      {"sim_start", R"({"set":"ZZZ","format":"PremierDraft","seed":7})",
       "This set/format has no compatible cached catalog. Refresh data while online."},
  };
  for (const auto& refusal : refusals) {
    EXPECT_EQ(error_of(refusal.command, refusal.args), refusal.error) << refusal.command;
  }
  EXPECT_TRUE(call("get_snapshot")["value"]["sim"].is_null());

  // A draft on the built-in catalog: started, one pick of the first suggestion, reset.
  json started = call("sim_start", R"({"set":"HOB","format":"PremierDraft","seed":7})");
  ASSERT_TRUE(started.value("ok", false)) << started.dump();
  EXPECT_EQ(started["value"]["draft"]["pick_number"], 0);
  ASSERT_FALSE(started["value"]["suggestions"].empty());
  const uint32_t first = started["value"]["suggestions"][0]["arena_id"].get<uint32_t>();
  json sim = call("get_snapshot")["value"]["sim"];
  EXPECT_EQ(sim["practice"], true);
  EXPECT_EQ(sim["view"]["pick_label"], "Pack 1 Pick 1 (practice)");
  EXPECT_TRUE(sim["view"]["last_pick"].is_null());

  json picked = call("sim_pick", R"({"chosenId":)" + std::to_string(first) + "}");
  ASSERT_TRUE(picked.value("ok", false)) << picked.dump();
  EXPECT_EQ(picked["value"]["draft"]["pick_number"], 1);
  EXPECT_EQ(picked["value"]["rank"], 1);
  sim = call("get_snapshot")["value"]["sim"];
  EXPECT_EQ(sim["view"]["pick_label"], "Pack 1 Pick 2 (practice)");
  EXPECT_EQ(sim["view"]["last_pick"]["note"], "Matched the top recommendation.");

  EXPECT_TRUE(call("sim_reset")["value"].is_null());
  EXPECT_TRUE(call("get_snapshot")["value"]["sim"].is_null());
  EXPECT_EQ(error_of("sim_pick", R"({"chosenId":1})"), "No draft in progress.");
}

// The preview shows a card image or the product mark, asked for by the overlay alone.
TEST_F(CommandsTest, ShowCardPreviewTakesOnlyCardImagesFromTheOverlay) {
  struct Case {
    const char* window;
    const char* image;
    const char* shown;  // nullptr: nothing reaches the preview page
  };
  const Case cases[] = {
      {"main", "https://cards.scryfall.io/normal/front/a/b/ab.jpg", "https://cards.scryfall.io/normal/front/a/b/ab.jpg"},
      {"main", "assets/quor-mark.svg", "assets/quor-mark.svg"},
      {"main", "https://tracker.example/pixel.gif", "assets/quor-mark.svg"},
      {"main", "javascript:alert(1)", "assets/quor-mark.svg"},
      {"main", "file:///etc/passwd", "assets/quor-mark.svg"},
      {"card-preview", "https://cards.scryfall.io/normal/front/a/b/ab.jpg", nullptr},
      {"draft-badges", "https://tracker.example/pixel.gif", nullptr},
  };
  for (const Case& c : cases) {
    const size_t before = desktop_.scripts().size();
    call("show_card_preview", json{{"image", c.image}, {"y", 10}}.dump(), c.window);
    std::string shown;
    for (size_t i = before; i < desktop_.scripts().size(); ++i) {
      if (desktop_.scripts()[i].label == "card-preview") shown = desktop_.scripts()[i].script;
    }
    if (c.shown == nullptr) {
      EXPECT_EQ(shown, "") << c.window << " " << c.image;
    } else {
      EXPECT_EQ(shown, "window.__quorSetCardImage(" + json(c.shown).dump() + ");") << c.window << " " << c.image;
    }
  }
}

}  // namespace
}  // namespace quor::app

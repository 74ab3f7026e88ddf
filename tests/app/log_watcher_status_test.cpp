// What the log watcher tells the pages about the game's log: its path, and whether it
// is open, not there yet, or there but unreadable; the snapshot carries it also while
// the log is being waited for.
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/log_watcher.h"
#include "app_fixture.h"

namespace quor::app {
namespace {

namespace fs = std::filesystem;

class LogWatcherStatusTest : public testing::EngineTest {
 protected:
  fs::path log_ = dir_ / "Player.log";

  std::unique_ptr<LogWatcher> make_watcher() {
    LogWatcherOptions options;
    options.log_path = [this] { return log_; };
    options.report = [](std::string_view) {};
    return std::make_unique<LogWatcher>(*engine_, EventSink{}, std::move(options));
  }
  nlohmann::json snapshot_log() { return overlay_snapshot(*engine_)["log"]; }
};

TEST_F(LogWatcherStatusTest, TheSnapshotFollowsTheLogFromMissingToOpen) {
  EXPECT_EQ(snapshot_log(), nlohmann::json::parse(R"({"path":"","state":""})")) << "before the watcher looked";
  auto watcher = make_watcher();
  EXPECT_FALSE(watcher->poll_once());
  nlohmann::json waiting = overlay_snapshot(*engine_);
  EXPECT_EQ(waiting["activity"], "syncing");
  EXPECT_EQ(waiting["log"], nlohmann::json({{"path", log_.string()}, {"state", "waiting"}}));

  std::ofstream(log_) << "a line\n";
  EXPECT_TRUE(watcher->poll_once());
  EXPECT_EQ(snapshot_log(), nlohmann::json({{"path", log_.string()}, {"state", "open"}}));
}

TEST_F(LogWatcherStatusTest, NoLogFoundAnywhereSaysWhereQuorLookedAndHowToNameIt) {
  log_.clear();
  auto watcher = make_watcher();
  EXPECT_FALSE(watcher->poll_once());
  const nlohmann::json status = snapshot_log();
  EXPECT_EQ(status["path"], "");
  EXPECT_EQ(status["state"], "waiting");
  const std::string hint = status.value("hint", "");
  EXPECT_NE(hint.find("Steam"), std::string::npos) << hint;
  EXPECT_NE(hint.find("QUOR_LOG_PATH"), std::string::npos) << hint;

  log_ = dir_ / "Player.log";
  EXPECT_FALSE(watcher->poll_once());
  EXPECT_FALSE(snapshot_log().contains("hint")) << "a path to wait at needs no hint";
}

TEST_F(LogWatcherStatusTest, SomethingThatCannotBeReadAsTheLogIsUnreadable) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  };
  const std::vector<Case> cases = {
      {"a folder", [](const fs::path& at) { fs::create_directory(at); }},
      {"a pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    fs::remove_all(log_);
    c.plant(log_);
    auto watcher = make_watcher();
    EXPECT_FALSE(watcher->poll_once()) << c.what;
    EXPECT_EQ(snapshot_log()["state"], "unreadable") << c.what;
  }
}

TEST_F(LogWatcherStatusTest, APathThatIsNotUtf8IsShownWithReplacements) {
  log_ = dir_ / "Pl\xff" "ayer.log";
  auto watcher = make_watcher();
  EXPECT_FALSE(watcher->poll_once());
  const std::string shown = snapshot_log()["path"];
  EXPECT_NE(shown.find("Pl\xEF\xBF\xBD" "ayer.log"), std::string::npos) << shown;
}

}  // namespace
}  // namespace quor::app

// The log watcher against what can happen to the game's log on disk: whatever is done
// to the file, the watcher neither crashes nor stalls, and the next good draft line
// is read. Real draft lines of tests/data/log.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/log_watcher.h"
#include "app_fixture.h"

namespace quor::app {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> read_lines(const std::string& name) {
  std::ifstream in(std::string(QUOR_TEST_DATA_DIR) + "/log/" + name, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

void append(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text;
}

// The real draft: its join line, then its pack and pick lines.
struct RealDraft {
  std::string join = read_lines("dsk-event-join.log").at(0);
  std::vector<std::string> draft = read_lines("premier-draft.log");
  // The first pack notice and its pick; the second pack's first notice.
  std::string start() const { return join + draft.at(0) + draft.at(2); }
  const std::string& next_pack() const { return draft.at(3); }
};

class LogWatcherFaults : public testing::EngineTest {
 protected:
  fs::path log_ = dir_ / "Player.log";
  testing::RecordedEvents events_;
  std::vector<std::string> reports_;
  RealDraft real_;

  std::unique_ptr<LogWatcher> replayed() {
    append(log_, real_.start());
    LogWatcherOptions options;
    options.log_path = [this] { return log_; };
    options.report = [this](std::string_view line) { reports_.emplace_back(line); };
    auto watcher = std::make_unique<LogWatcher>(*engine_, events_.sink(), std::move(options));
    EXPECT_TRUE(watcher->poll_once());
    events_.list.clear();
    return watcher;
  }

  // The pick label of the last draft update sent, or "" without one.
  std::string last_pick_label() const {
    for (auto it = events_.list.rbegin(); it != events_.list.rend(); ++it) {
      if (it->first == "draft-update") return nlohmann::json::parse(it->second).value("pick_label", "");
    }
    return "";
  }
};

TEST_F(LogWatcherFaults, TheNextGoodDraftLineIsReadWhateverHappenedToTheLog) {
  std::mt19937 random(7);
  auto garbage = [&](size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  auto replace_with = [](const fs::path& log, std::string_view text) {
    const fs::path other = log.parent_path() / "next.log";
    append(other, text);
    fs::rename(other, log);
  };
  struct Case {
    const char* name;
    // Does its damage; the watcher polls between the steps.
    std::vector<std::function<void(const fs::path&)>> steps;
  };
  const Case cases[] = {
      {"truncated to nothing", {[](const fs::path& log) { fs::resize_file(log, 0); }}},
      {"truncated to a few bytes", {[](const fs::path& log) { fs::resize_file(log, 10); append(log, "\n"); }}},
      {"replaced by a new, shorter file", {[&](const fs::path& log) { replace_with(log, "new session\n"); }}},
      {"replaced by a new, longer file", {[&](const fs::path& log) { replace_with(log, std::string(100'000, 'x') + "\n"); }}},
      {"deleted and created again",
       {[](const fs::path& log) { fs::remove(log); }, [](const fs::path& log) { append(log, "new session\n"); }}},
      // Tests run as root, whom no permission bits stop, so a log that cannot be opened
      // is made with things that are not files: a folder, then a pipe no one writes to
      // (an open of it that waited for a writer would stall the watcher for ever).
      {"a folder in its place",
       {[](const fs::path& log) { fs::remove(log); fs::create_directory(log); },
        [](const fs::path& log) { fs::remove(log); append(log, "back\n"); }}},
      {"a pipe in its place",
       {[](const fs::path& log) { fs::remove(log); ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
        [](const fs::path& log) { fs::remove(log); append(log, "back\n"); }}},
      {"binary garbage", {[&](const fs::path& log) { append(log, garbage(1 << 20) + "\n"); }}},
      {"garbage without a line feed, then one", {[&](const fs::path& log) { append(log, garbage(5000)); },
                                                 [](const fs::path& log) { append(log, "\n"); }}},
      {"a 50 MB line", {[](const fs::path& log) { append(log, std::string(50 << 20, '{') + "\n"); }}},
      {"a 50 MB line written in halves",
       {[](const fs::path& log) { append(log, "[UnityCrossThreadLogger]Draft.Notify " + std::string(25 << 20, '9')); },
        [](const fs::path& log) { append(log, std::string(25 << 20, ',') + "\n"); }}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    events_.list.clear();
    reports_.clear();
    auto watcher = replayed();
    ASSERT_EQ(engine_->draft->pick_label, "Pack 1 Pick 1");
    for (const auto& step : c.steps) {
      step(log_);
      (void)watcher->poll_once();
      EXPECT_EQ(last_pick_label(), "") << "nothing of a draft came of the fault";
    }
    append(log_, real_.next_pack());
    // A pass reads a bounded amount: a 50 MB line takes a few.
    for (int pass = 0; pass == 0 || (pass < 8 && watcher->position() < fs::file_size(log_)); ++pass) {
      ASSERT_TRUE(watcher->poll_once());
    }
    EXPECT_EQ(last_pick_label(), "Pack 1 Pick 2");
    EXPECT_EQ(watcher->position(), fs::file_size(log_));
    EXPECT_TRUE(reports_.empty()) << reports_.front();
    fs::remove_all(log_);
  }
}

// A draft line cut where the game stopped writing waits for the rest, however many
// passes that takes, and is then read once, whole.
TEST_F(LogWatcherFaults, AHalfWrittenLastLineIsReadOnceItIsWhole) {
  auto watcher = replayed();
  const std::string& line = real_.next_pack();
  const uint64_t start = watcher->position();
  size_t written = 0;
  for (size_t cut : {size_t{1}, line.size() / 3, line.size() - 1}) {
    append(log_, line.substr(written, cut - written));
    written = cut;
    ASSERT_TRUE(watcher->poll_once());
    EXPECT_TRUE(events_.list.empty());
    EXPECT_EQ(watcher->position(), start);
  }
  append(log_, line.substr(written));
  ASSERT_TRUE(watcher->poll_once());
  EXPECT_EQ(last_pick_label(), "Pack 1 Pick 2");
  EXPECT_EQ(watcher->position(), start + line.size());
}

// A line far longer than any the game writes is passed over with one report, and the
// lines after it are read as usual.
TEST_F(LogWatcherFaults, ALineBeyondTheCapIsPassedOverOnce) {
  auto watcher = replayed();
  append(log_, std::string(LogWatcher::kMaxLineBytes / 2, 'a'));
  ASSERT_TRUE(watcher->poll_once());
  append(log_, std::string(LogWatcher::kMaxLineBytes / 2 + 10, 'b'));
  ASSERT_TRUE(watcher->poll_once());
  append(log_, std::string(1000, 'c') + "\n" + real_.next_pack());
  // A pass reads a bounded amount: the rest of the long line takes a few.
  for (int pass = 0; pass == 0 || (pass < 8 && watcher->position() < fs::file_size(log_)); ++pass) {
    ASSERT_TRUE(watcher->poll_once());
  }
  EXPECT_EQ(last_pick_label(), "Pack 1 Pick 2");
  EXPECT_EQ(watcher->position(), fs::file_size(log_));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("passed over"), std::string::npos);
}

}  // namespace
}  // namespace quor::app

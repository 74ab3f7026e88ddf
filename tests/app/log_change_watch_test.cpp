// The watch that wakes the log watcher. The kernel queues a change's event within the
// call that made it, so each case asks with no time to wait: what it answers is known
// at once, without sleeping.
#include "app/log_change_watch.h"

#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quor::app {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

void append(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text;
}

// Watches until every watch is made (a change before a watch is not reported).
void follow_all(LogChangeWatch& watch, const fs::path& log) {
  while (watch.follow(log)) {
  }
}

TEST(LogChangeWatch, EveryWayTheGameChangesItsLogEndsTheWait) {
  struct Case {
    const char* name;
    bool log_there_at_start;
    std::function<void(const fs::path&)> change;
  };
  const Case cases[] = {
      {"a line appended", true, [](const fs::path& log) { append(log, "line\n"); }},
      {"emptied in place", true, [](const fs::path& log) { fs::resize_file(log, 0); }},
      {"replaced by another file", true,
       [](const fs::path& log) {
         append(log.parent_path() / "next.log", "new\n");
         fs::rename(log.parent_path() / "next.log", log);
       }},
      {"moved aside, as at the game's start", true,
       [](const fs::path& log) { fs::rename(log, log.parent_path() / "Player-prev.log"); }},
      {"removed", true, [](const fs::path& log) { fs::remove(log); }},
      {"created after the watch began", false, [](const fs::path& log) { append(log, "first\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path log = dir.path() / "Player.log";
    if (c.log_there_at_start) append(log, "old\n");
    LogChangeWatch watch;
    follow_all(watch, log);
    ASSERT_TRUE(watch.watching());
    EXPECT_FALSE(watch.wait(milliseconds(0))) << "nothing changed yet";
    EXPECT_FALSE(watch.reported());
    c.change(log);
    EXPECT_TRUE(watch.wait(milliseconds(0)));
    EXPECT_TRUE(watch.reported()) << "changes of this log are reported";
    EXPECT_FALSE(watch.wait(milliseconds(0))) << "one change ends one wait";
  }
}

TEST(LogChangeWatch, TheNewLogIsWatchedAfterTheOldOneWasMovedAside) {
  testing::TempDir dir;
  const fs::path log = dir.path() / "Player.log";
  append(log, "old\n");
  LogChangeWatch watch;
  follow_all(watch, log);
  fs::rename(log, dir.path() / "Player-prev.log");
  append(log, "new\n");
  EXPECT_TRUE(watch.wait(milliseconds(0)));
  EXPECT_TRUE(watch.follow(log)) << "a watch on the new file";
  follow_all(watch, log);
  append(dir.path() / "Player-prev.log", "late\n");
  EXPECT_FALSE(watch.wait(milliseconds(0))) << "the old log is watched no more";
  append(log, "line\n");
  EXPECT_TRUE(watch.wait(milliseconds(0)));
}

TEST(LogChangeWatch, OtherFilesOfTheFolderDoNotEndTheWait) {
  testing::TempDir dir;
  const fs::path log = dir.path() / "Player.log";
  append(log, "old\n");
  LogChangeWatch watch;
  follow_all(watch, log);
  append(dir.path() / "other.log", "x\n");
  fs::rename(dir.path() / "other.log", dir.path() / "other2.log");
  EXPECT_FALSE(watch.wait(milliseconds(0)));
}

TEST(LogChangeWatch, WithoutWatchesOnlyTheTimeOrAWakeEndsTheWait) {
  struct Case {
    const char* name;
    bool enabled;
    fs::path folder;  // relative to the test's folder
  };
  const Case cases[] = {
      {"watching turned off", false, ""},
      {"a folder that is not there", true, "missing/folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path log = dir.path() / c.folder / "Player.log";
    LogChangeWatch watch(c.enabled);
    EXPECT_FALSE(watch.follow(log));
    EXPECT_FALSE(watch.watching());
    if (c.folder.empty()) append(log, "line\n");
    EXPECT_FALSE(watch.wait(milliseconds(0)));
    // A wake from another thread ends a wait that would otherwise last an hour.
    std::thread waker([&watch] { watch.wake(); });
    EXPECT_FALSE(watch.wait(std::chrono::hours(1)));
    waker.join();
  }
}

TEST(LogChangeWatch, AFolderMadeLaterIsWatchedFromTheNextFollow) {
  testing::TempDir dir;
  const fs::path log = dir.path() / "later" / "Player.log";
  LogChangeWatch watch;
  EXPECT_FALSE(watch.follow(log));
  fs::create_directory(log.parent_path());
  EXPECT_TRUE(watch.follow(log));
  append(log, "first\n");
  EXPECT_TRUE(watch.wait(milliseconds(0)));
}

}  // namespace
}  // namespace quor::app

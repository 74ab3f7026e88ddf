#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include "app_fixture.h"
#include "cards/card_cache.h"
#include "cards/card_seed.h"
#include "support/planted_files.h"
#include "config/access_rules.h"
#include "config/app_windows.h"
#include "util/app_paths.h"
#include "util/damaged_file.h"
#include "util/gzip.h"

namespace quor::app {
namespace {

using platform::Monitor;
using quor::testing::ScopedEnv;
using quor::testing::TempDir;

TEST(LayoutOnMonitor, NeedsItsEdgesOnTheScreen) {
  const Monitor monitor{"m", {0, 0}, {1920, 1080}, 1.0};
  struct Case {
    OverlayLayout layout;
    bool on;
  };
  const Case cases[] = {
      {{100, 100, 300, 700}, true},
      {{-236, 100, 300, 700}, false},  // reaches exactly 64 pixels in from the left
      {{-235, 100, 300, 700}, true},
      {{1856, 100, 300, 700}, false},  // starts 64 pixels before the right edge
      {{1855, 100, 300, 700}, true},
      {{100, -1, 300, 700}, false},    // top above the monitor
      {{100, 1043, 300, 700}, false},  // 37 pixels left above the bottom
      {{100, 1042, 300, 700}, true},
      {{2147483000, 100, 4294967295u, 700}, false},  // sums saturate instead of wrapping
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layout_on_monitor(c.layout, monitor), c.on) << c.layout.x << "," << c.layout.y;
  }
  const Monitor second{"m2", {1920, 0}, {1280, 1024}, 1.0};
  const std::vector<Monitor> both{monitor, second};
  EXPECT_TRUE(layout_on_any_monitor({2500, 10, 300, 700}, both));
  EXPECT_FALSE(layout_on_any_monitor({2500, 10, 300, 700}, std::vector<Monitor>{monitor}));
}

TEST(TrayIcon, IsAnEighteenPixelRgbaPicture) {
  EXPECT_TRUE(is_tray_icon_picture(tray_icon_png()));
  std::string wrong(tray_icon_png());
  wrong[19] = 17;  // width 17
  EXPECT_FALSE(is_tray_icon_picture(wrong));
  EXPECT_FALSE(is_tray_icon_picture("not a picture"));
}

// Two copies at once on one data folder raced over the install backup and kept stale
// card rows from each other: the second start is refused, naming the folder and the
// copy that holds it, until the first ends. What another user or a damaged disk left
// at the lock file's name goes aside rather than blocking every start.
TEST(DataFolderLock, OneCopyPerDataFolder) {
  TempDir dir;
  {
    auto first = lock_data_folder(dir.path());
    ASSERT_TRUE(first) << first.error();
    auto second = lock_data_folder(dir.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Quor already runs with the data folder " + dir.path().string() + " (process " +
                                  std::to_string(::getpid()) + ")");
  }
  EXPECT_TRUE(lock_data_folder(dir.path()));

  using quor::testing::Planted;
  // Planted entries, and a hard link to a file outside, which the lock's process id
  // would overwrite.
  std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&, const std::filesystem::path&)>>>
      cases;
  for (const auto& c : quor::testing::planted_cases()) {
    if (c.kind == Planted::oversize) continue;  // a regular file: a fine lock file
    cases.emplace_back(c.name, [kind = c.kind](const auto& at, const auto& outside) {
      quor::testing::plant(at, kind, outside);
    });
  }
  cases.emplace_back("hard link to outside", [](const auto& at, const auto& outside) {
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "target") << quor::testing::kOutsideText;
    std::filesystem::create_hard_link(outside / "target", at);
  });
  for (const auto& [name, plant] : cases) {
    SCOPED_TRACE(name);
    TempDir planted;
    const auto data = planted / "data";
    std::filesystem::create_directories(data);
    plant(data / std::string(kDataFolderLockName), planted / "outside");
    ::testing::internal::CaptureStderr();
    auto lock = lock_data_folder(data);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_FALSE(lock_data_folder(data));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(data / std::string(kDataFolderLockName))));
    EXPECT_TRUE(quor::testing::outside_untouched(planted / "outside"));
  }
}

// The refusal of a second start and the lines about files set aside print paths: the
// escape sequences and bidirectional controls in them are shown, not obeyed.
TEST(DataFolderLock, PathsArePrintedTerminalSafe) {
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  TempDir dir;
  const auto data = dir / "a\x1b]0;title\x07" "b\xe2\x80\xae" "c";
  std::filesystem::create_directories(data);
  auto first = lock_data_folder(data);
  ASSERT_TRUE(first) << first.error();
  auto second = lock_data_folder(data);
  ASSERT_FALSE(second);
  EXPECT_EXIT(fatal("Quor cannot start: " + second.error()), ::testing::ExitedWithCode(1),
              "data folder .*/a\\\\x1b\\]0;title\\\\x07b\\\\u202ec \\(process [0-9]+\\)\n$");

  TempDir other;
  const auto planted = other / "catalog\x1b[2J\xc2\x9b";
  std::filesystem::create_directory_symlink(other.path(), planted);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(util::set_damaged_file_aside(planted, "not a folder\x1b[1m"));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
  EXPECT_NE(said.find("catalog\\x1b[2J\\u009b is damaged (not a folder\\x1b[1m); moved it aside to "), std::string::npos)
      << said;
}

// The folders WebKit and the catalog cache fill are held to the data folder's rule.
TEST(DataSubfolders, AreCreatedPrivateTightenedOrRefused) {
  namespace fs = std::filesystem;
  struct Case {
    const char* folder;
    unsigned mode;  // 0: missing
    bool other_owner;
    bool ready;
  };
  const Case cases[] = {
      {"catalog", 0, false, true},     {"catalog", 0777, false, true},      {"webview", 0755, false, true},
      {"webview/data", 0777, false, true}, {"catalog", 0777, true, false},  {"webview", 0777, true, false},
      {"webview/cache", 0700, true, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path folder = dir / c.folder;
    if (c.mode != 0) {
      fs::create_directories(folder);
      ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
      if (c.other_owner && ::chown(folder.c_str(), 4242, 4242) != 0) continue;  // needs root to arrange
    }
    auto ready = prepare_data_subfolders(dir.path());
    EXPECT_EQ(static_cast<bool>(ready), c.ready) << c.folder << " " << (ready ? "" : ready.error());
    if (!c.ready) continue;
    for (const char* part : {"catalog", "webview", "webview/data", "webview/cache", "webview/helper-cache"}) {
      struct stat info {};
      ASSERT_EQ(::stat((dir / part).c_str(), &info), 0) << part;
      EXPECT_EQ(info.st_mode & 07777, 0700u) << c.folder << ": " << part;
    }
  }
}

// A link at a sub-folder's name had the folder it points to tightened to 0700 and
// filled with WebKit's cache: it is set aside, never followed, as a file there is.
TEST(DataSubfolders, WhatIsNotAFolderIsSetAsideNotFollowed) {
  namespace fs = std::filesystem;
  using quor::testing::Planted;
  struct Case {
    const char* folder;
    Planted kind;
  };
  const Case cases[] = {
      {"catalog", Planted::link_to_outside},  {"webview", Planted::link_to_outside},
      {"webview/cache", Planted::link_to_outside}, {"webview/data", Planted::dangling_link},
      {"catalog", Planted::fifo},             {"webview", Planted::oversize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(static_cast<int>(c.kind)));
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path outside = dir / "outside";
    fs::create_directories((data / c.folder).parent_path());
    fs::create_directories(outside / "folder");
    ASSERT_EQ(::chmod((outside / "folder").c_str(), 0755), 0);
    if (c.kind == Planted::link_to_outside) {
      fs::create_directory_symlink(outside / "folder", data / c.folder);
    } else {
      quor::testing::plant(data / c.folder, c.kind, outside, 10);
    }
    ::testing::internal::CaptureStderr();
    auto ready = prepare_data_subfolders(data);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ready) << ready.error();
    EXPECT_NE(said.find("moved it aside"), std::string::npos) << said;
    for (const char* part : {"catalog", "webview", "webview/data", "webview/cache"}) {
      struct stat info {};
      ASSERT_EQ(::lstat((data / part).c_str(), &info), 0) << part;
      EXPECT_TRUE(S_ISDIR(info.st_mode)) << part;
      EXPECT_EQ(info.st_mode & 07777, 0700u) << part;
    }
    struct stat outside_info {};
    ASSERT_EQ(::stat((outside / "folder").c_str(), &outside_info), 0);
    EXPECT_EQ(outside_info.st_mode & 07777, 0755u);
    EXPECT_TRUE(fs::is_empty(outside / "folder"));
  }
}

// WebKit writes through links deeper inside the web views' folder too (its disk cache,
// its media keys folder): every link there goes, whatever it points to, and nothing it
// points to is touched; the folders and files of WebKit's own stay.
TEST(DataSubfolders, LinksDeeperInsideTheWebViewsFolderAreRemoved) {
  namespace fs = std::filesystem;
  struct Case {
    const char* link;        // planted inside "webview"
    bool to_folder;          // a link to a folder, else to a file
  };
  const Case cases[] = {
      {"cache/WebKitCache", true},
      {"data/mediakeys", true},
      {"data/localstorage/quor_app_0.localstorage", false},
      {"cache/WebKitCache/Version 16/Records/x/Resource/y", false},
      {"helper-cache/fontconfig", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path outside = dir / "outside";
    const fs::path link = data / "webview" / c.link;
    fs::create_directories(link.parent_path());
    fs::create_directories(data / "webview" / "data");
    fs::create_directories(outside / "folder");
    std::ofstream(outside / "file") << "the user's";
    std::ofstream(data / "webview" / "data" / "kept") << "WebKit's";
    if (c.to_folder) fs::create_directory_symlink(outside / "folder", link);
    else fs::create_symlink(outside / "file", link);
    ::testing::internal::CaptureStderr();
    auto ready = prepare_data_subfolders(data);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ready) << ready.error();
    EXPECT_NE(said.find("was a link inside the web views' folder; removed it"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::is_directory(link.parent_path()));
    EXPECT_TRUE(fs::exists(data / "webview" / "data" / "kept"));
    EXPECT_TRUE(fs::is_empty(outside / "folder"));
    std::ifstream in(outside / "file");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's");
  }
}

class EngineConstruction : public ::testing::Test {
 protected:
  TempDir dir_;
  std::unique_ptr<draft::catalog::CatalogService> catalog_ = testing::offline_catalog(dir_.path());

  Result<std::unique_ptr<Engine>> load() {
    return load_engine_state(testing::offline_services(dir_.path(), catalog_.get(), nullptr));
  }
  void write_seed() {
    dir_.write(cards::kCardSeedFileName, *util::gzip_compress("{\"arena_id\": 1, \"name\": \"Opt\"}\n"));
  }
};

TEST_F(EngineConstruction, SeedsOnlyAnEmptyCache) {
  write_seed();
  {
    auto engine = load();
    ASSERT_TRUE(engine) << engine.error();
    EXPECT_EQ(cards::count_cached_cards((*engine)->cards_db), 1);
    ASSERT_TRUE(cards::insert_placeholder_cards((*engine)->cards_db, std::vector<cards::PlaceholderCard>{{2, "Shock"}}));
    EXPECT_TRUE((*engine)->replaying);
    EXPECT_EQ((*engine)->activity, "");
  }
  dir_.write(cards::kCardSeedFileName, *util::gzip_compress("{\"arena_id\": 3, \"name\": \"Duress\"}\n"));
  auto again = load();
  ASSERT_TRUE(again);
  EXPECT_EQ(cards::count_cached_cards((*again)->cards_db), 2) << "a cache with cards is not seeded again";
}

TEST_F(EngineConstruction, DamagedHistoriesStartEmptyAndAnUnopenableCacheFails) {
  dir_.write("matches.json", "{not json");
  dir_.write("ranks.json", "[]");
  auto engine = load();
  ASSERT_TRUE(engine) << engine.error();
  EXPECT_TRUE((*engine)->matches.records.empty());
  EXPECT_TRUE((*engine)->ranks.points.empty());

  TempDir other;
  const auto not_a_folder = other.write("Quor", "a file where the data folder belongs");
  auto failed = load_engine_state(testing::offline_services(not_a_folder, catalog_.get(), nullptr));
  EXPECT_FALSE(failed);
}

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalog_ = testing::offline_catalog(dir_.path());
    ASSERT_TRUE(desktop_.create_window(config::main_window()));
  }
  Result<std::unique_ptr<Shell>> setup() {
    StartupOptions options;
    options.services = testing::offline_services(dir_.path(), catalog_.get(), nullptr);
    options.version = "0.4.2";
    options.start_threads = false;
    options.report = [this](std::string_view line) { lines_.emplace_back(line); };
    return setup_app(desktop_, std::move(options));
  }

  TempDir dir_;
  ScopedEnv log_path_{"QUOR_LOG_PATH", (dir_.path() / "Player.log").c_str()};
  std::unique_ptr<draft::catalog::CatalogService> catalog_;
  platform::HeadlessDesktop desktop_;
  std::vector<std::string> lines_;
};

TEST_F(SetupTest, CreatesTheWindowsAndTheTrayAndSaysSoWhenAsked) {
  struct Case {
    const char* debug;
    const char* dashboard_open;
  };
  for (const Case& c : {Case{nullptr, nullptr}, Case{"", ""}}) {
    SCOPED_TRACE(c.debug ? "debug" : "quiet");
    ScopedEnv debug("QUOR_OVERLAY_DEBUG", c.debug);
    ScopedEnv dashboard("MTGA_DASHBOARD_OPEN", c.dashboard_open);
    platform::HeadlessDesktop fresh;
    lines_.clear();
    ASSERT_TRUE(fresh.create_window(config::main_window()));
    StartupOptions options;
    options.services = testing::offline_services(dir_.path(), catalog_.get(), nullptr);
    options.start_threads = false;
    options.report = [this](std::string_view line) { lines_.emplace_back(line); };
    auto shell = setup_app(fresh, std::move(options));
    ASSERT_TRUE(shell) << shell.error();
    EXPECT_EQ(fresh.window_labels(),
              (std::vector<std::string>{"main", "dashboard", "card-preview", "draft-badges"}));
    const bool open = c.dashboard_open != nullptr;
    EXPECT_EQ(fresh.state("dashboard")->visible, open);
    EXPECT_EQ((*shell)->engine->dashboard_requested, open);
    EXPECT_TRUE(fresh.state("main")->visible);
    EXPECT_EQ(fresh.state("main")->position, (platform::PhysicalPosition{24, 80}));
    EXPECT_EQ(fresh.state("draft-badges")->inner, (platform::PhysicalSize{1920, 1080}));
    ASSERT_TRUE(fresh.tray());
    EXPECT_EQ(fresh.tray()->items.size(), 6u);
    EXPECT_EQ(fresh.tray()->items[2].text, "Show Draft Build");
    if (c.debug) {
      EXPECT_EQ(lines_, (std::vector<std::string>{"[startup] setup", "[startup] dashboard",
                                                  "[startup] card preview panel", "[startup] badges window",
                                                  "[startup] badges panel", "[startup] main panel", "[startup] tray"}));
    } else {
      EXPECT_TRUE(lines_.empty());
    }
  }
}

TEST_F(SetupTest, RestoresASavedLayoutWithinTheWidthItsPageIsDrawnFor) {
  struct Case {
    double scale;
    uint32_t width;
  };
  for (const Case& c : {Case{1.5, 360}, Case{2.5, 600}}) {
    platform::HeadlessDesktop fresh;
    fresh.set_monitors({Monitor{"m", {0, 0}, {3840, 2160}, c.scale}});
    ASSERT_TRUE(fresh.create_window(config::main_window()));
    ASSERT_TRUE(save_overlay_layout(dir_.path(), {1650, 120, 600, 1360}));
    StartupOptions options;
    options.services = testing::offline_services(dir_.path(), catalog_.get(), nullptr);
    options.start_threads = false;
    auto shell = setup_app(fresh, std::move(options));
    ASSERT_TRUE(shell) << shell.error();
    EXPECT_EQ(fresh.state("main")->inner, (platform::PhysicalSize{c.width, 1360})) << c.scale;
    EXPECT_EQ(fresh.state("main")->position, (platform::PhysicalPosition{1650, 120}));
  }
}

// Every file of the data folder that a crash or a bad disk can damage: start-up goes
// on with what is left, says on standard error which file went where, and the damaged
// files stay byte for byte beside the new ones the program writes afterwards.
TEST_F(SetupTest, DamagedDataFilesAreSetAsideAndStartUpGoesOn) {
  const std::map<std::string, std::string> damaged = {
      {"matches.json", R"([{"id":"m1","completed_at_ms":17000)"},
      {"ranks.json", std::string("\0\0\0\0", 4)},
      {"overlay-layout.json", R"({"x":40,"y":)"},
      {"17lands.json", R"({"enabled": true, "token": "3f2b8c1e-9d4a-4c5b-8e7f-0a1b2c3d4e5f",)"},
      {"cards.sqlite", std::string(8192, '\x7f')},
  };
  for (const auto& [name, text] : damaged) dir_.write(name, text);
  ::testing::internal::CaptureStderr();
  auto shell = setup();
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(shell) << shell.error();

  std::map<std::string, std::string> reported;  // file name -> where it went
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);) {
    const std::string prefix = "[data] " + dir_.path().string() + "/";
    if (!line.starts_with(prefix)) continue;
    reported[line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size())] = line.substr(line.rfind(' ') + 1);
  }
  ASSERT_EQ(reported.size(), damaged.size()) << said;
  for (const auto& [name, text] : damaged) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(reported.contains(name));
    EXPECT_TRUE(reported[name].starts_with((dir_ / (name + ".unreadable-")).string()));
  }
  EXPECT_EQ(desktop_.state("main")->position, (platform::PhysicalPosition{24, 80}));  // the default place

  // What the program writes afterwards goes to new files.
  Engine& engine = *(*shell)->engine;
  log::MatchResultEvent result;
  result.match_id = "m2";
  result.timestamp = 5;
  EXPECT_TRUE(log::record_match_result(engine.matches, result, "Deck"));
  const log::RankRecord rank{91, "Gold", 2, 1, 10, 4, 1};
  EXPECT_TRUE(log::record_rank_point(engine.ranks, log::RankUpdate{rank, rank}, 1000));
  engine.finish_writes();  // the histories are written in the background
  ASSERT_TRUE(save_overlay_layout(dir_.path(), {40, 50, 300, 700}));
  ASSERT_TRUE((*shell)->uploader->save(false, std::string("3f2b8c1e-9d4a-4c5b-8e7f-0a1b2c3d4e5f"), std::nullopt,
                                      dir_ / "Player.log"));
  EXPECT_EQ(cards::count_cached_cards(engine.cards_db), 0);
  for (const auto& [name, text] : damaged) {
    EXPECT_EQ(TempDir::read(reported[name]), text) << name;
    EXPECT_TRUE(std::filesystem::exists(dir_ / name)) << name;
  }
}

// The overlay's update notice restarts the program on the user's click; a page that
// asks at every load (or in a burst) restarts it at most once per click or key press.
TEST_F(SetupTest, RestartsOnlyFromTheOverlayOncePerUserAction) {
  desktop_.set_access_rules(config::app_access_rules());
  auto shell = setup();
  ASSERT_TRUE(shell) << shell.error();
  const std::string refused = R"({"error":"a restart needs a click or a key press in the overlay first","ok":false})";
  struct Step {
    const char* window;
    bool click_first;
    bool restarts;
  };
  const Step steps[] = {
      {"main", false, false},          // at load, without the user
      {"main", true, true},            // the user's click on "Restart to update"
      {"main", false, false},          // asked again without another click
      {"draft-badges", true, false},   // another window's page, even after a click there
      {"dashboard", true, false},
      {"main", true, true},
  };
  int restarts = 0;
  for (const Step& step : steps) {
    if (step.click_first) desktop_.user_clicks_in(step.window);
    auto reply = desktop_.call_from_page(step.window, "framework:process.restart");
    ASSERT_TRUE(reply) << step.window;
    if (step.restarts) ++restarts;
    if (std::string_view(step.window) != "main") {
      EXPECT_NE(reply->find("is not allowed in window"), std::string::npos) << *reply;
    } else if (!step.restarts) {
      EXPECT_EQ(*reply, refused);
    }
    EXPECT_EQ(desktop_.restart_requests(), restarts) << step.window;
  }
}

TEST_F(SetupTest, AnUnopenableCardCacheStopsStartUp) {
  StartupOptions options;
  options.services = testing::offline_services(dir_.write("Quor", "not a folder"), catalog_.get(), nullptr);
  options.start_threads = false;
  auto shell = setup_app(desktop_, std::move(options));
  ASSERT_FALSE(shell);
  EXPECT_TRUE(shell.error().starts_with("engine init: ")) << shell.error();
}

}  // namespace
}  // namespace quor::app

#include "util/app_paths.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quor::util {
namespace {

TEST(AppDataDir, FollowsProfileThenXdgThenHome) {
  struct Case {
    const char* profile;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/users/ann", "/xdg", "/home/ann", "/users/ann/AppData/Roaming/Quor"},
      {nullptr, "/xdg", "/home/ann", "/xdg/Quor"},
      {"", "relative/xdg", "/home/ann", "/home/ann/.local/share/Quor"},
      {nullptr, nullptr, "/home/bob", "/home/bob/.local/share/Quor"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv profile("USERPROFILE", c.profile);
    testing::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    testing::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(app_data_dir(), std::filesystem::path(c.expected));
  }
}

// Every variable player_log_path reads, in a fresh folder: the data folder (for the
// settings) at data/Quor, the home folder at home.
struct LogPathFixture {
  testing::TempDir dir;
  testing::ScopedEnv variable{"QUOR_LOG_PATH", nullptr};
  testing::ScopedEnv profile{"USERPROFILE", nullptr};
  testing::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").c_str()};
  testing::ScopedEnv config{"XDG_CONFIG_HOME", nullptr};
  testing::ScopedEnv home{"HOME", (dir / "home").c_str()};
  testing::ScopedEnv prefix{"WINEPREFIX", nullptr};

  std::filesystem::path settings() const { return dir / "data/Quor/settings.json"; }
};

TEST(PlayerLogPath, FollowsTheVariableTheProfileTheSettingsThenTheSearch) {
  const std::string steam_log =
      "home/.local/share/Steam/steamapps/compatdata/2141910/pfx/drive_c/users/steamuser/AppData/LocalLow/"
      "Wizards Of The Coast/MTGA/Player.log";
  struct Case {
    const char* variable;
    const char* profile;
    const char* settings;  // the settings file's text; none: no file
    bool game_installed;   // a log in the native Steam root
    std::string expected;  // relative ones lie in the fixture's folder
  };
  const Case cases[] = {
      {"/logs/Player.log", "/users/ann", R"({"log_path":"/kept/Player.log"})", true, "/logs/Player.log"},
      {"", "/users/ann", nullptr, true, ""},  // set but empty: the watcher never finds it
      {nullptr, "/users/ann", R"({"log_path":"/kept/Player.log"})", true,
       "/users/ann/AppData/LocalLow/Wizards Of The Coast/MTGA/Player.log"},
      {nullptr, nullptr, R"({"log_path":"/kept/Player.log","other":1})", true, "/kept/Player.log"},
      {nullptr, nullptr, R"({"log_path":"relative.log"})", true, steam_log},
      {nullptr, nullptr, "not json", true, steam_log},
      {nullptr, nullptr, nullptr, true, steam_log},
      {nullptr, nullptr, nullptr, false, ""},  // nothing found: no path
  };
  for (const Case& c : cases) {
    LogPathFixture f;
    testing::ScopedEnv variable("QUOR_LOG_PATH", c.variable);
    testing::ScopedEnv profile("USERPROFILE", c.profile);
    if (c.settings) f.dir.write("data/Quor/settings.json", c.settings);
    if (c.game_installed) f.dir.write(steam_log, "line\n");
    std::filesystem::path expected = c.expected;
    if (expected.is_relative() && !expected.empty()) expected = f.dir / c.expected;
    EXPECT_EQ(player_log_path(), expected) << (c.settings ? c.settings : "no settings");
  }
}

TEST(SettingsLogPath, RefusesALinkAndWhatIsNotAnAbsolutePath) {
  LogPathFixture f;
  const std::filesystem::path data_dir = f.dir / "data/Quor";
  const std::filesystem::path elsewhere = f.dir.write("elsewhere.json", R"({"log_path":"/kept/Player.log"})");
  std::filesystem::create_directories(data_dir);
  std::filesystem::create_symlink(elsewhere, f.settings());
  EXPECT_EQ(settings_log_path(data_dir), std::nullopt);
  std::filesystem::remove(f.settings());
  for (const char* text : {R"({"log_path":""})", R"({"log_path":7})", R"(["/kept/Player.log"])", R"({})"}) {
    f.dir.write("data/Quor/settings.json", text);
    EXPECT_EQ(settings_log_path(data_dir), std::nullopt) << text;
  }
}

TEST(LogSearchHint, NamesThePlacesAndHowToSetThePath) {
  LogPathFixture f;
  const std::string hint = log_search_hint();
  for (const char* part : {"Steam", "Wine", "Lutris", "Bottles", "Heroic", "QUOR_LOG_PATH", "log_path"}) {
    EXPECT_NE(hint.find(part), std::string::npos) << part;
  }
  EXPECT_NE(hint.find(f.settings().string()), std::string::npos) << hint;
}

}  // namespace
}  // namespace quor::util

#include "util/game_install_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "support/temp_dir.h"

namespace quor::util {
namespace {

namespace fs = std::filesystem;
using quor::testing::TempDir;

const std::string kLogBelowUser = "AppData/LocalLow/Wizards Of The Coast/MTGA/Player.log";
const std::string kSteamPrefix = "steamapps/compatdata/2141910/pfx";
const std::string kRaw = "MTGA_Data/Downloads/Raw";

// A made-up machine in a temporary folder: the home folder is "home", anything else
// stands outside it (another disk).
struct Machine {
  TempDir dir;
  GameSearchRoots roots{dir / "home", std::nullopt, dir / "home/.config", dir / "home/.local/share"};

  fs::path at(const std::string& relative) const { return dir / relative; }
  void folder(const std::string& relative) const { fs::create_directories(at(relative)); }
  void file(const std::string& relative, const std::string& text) const { dir.write(relative, text); }
  void link(const std::string& relative, const fs::path& target) const {
    fs::create_directories(at(relative).parent_path());
    fs::create_directory_symlink(target, at(relative));
  }
  // A prefix with the game's log under `user`, written `minutes` after a fixed point.
  void log(const std::string& prefix, int minutes = 0, const std::string& user = "steamuser") const {
    folder(prefix + "/drive_c/windows");
    const fs::path log = dir.write(prefix + "/drive_c/users/" + user + "/" + kLogBelowUser, "line\n");
    fs::last_write_time(log, fs::file_time_type(std::chrono::hours(480000) + std::chrono::minutes(minutes)));
  }
  // The game's card database in an install folder.
  void install(const std::string& folder) const { file(folder + "/" + kRaw + "/Raw_CardDatabase_x.mtga", "db"); }
  void steam_game(const std::string& library, int minutes = 0) const {
    log(library + "/" + kSteamPrefix, minutes);
    install(library + "/steamapps/common/MTGA");
  }
  void library_list(const std::string& root, const std::string& list, const std::string& library) const {
    file(root + "/" + list, "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + at(root).string() +
                                 "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + at(library).string() + "\"\n\t}\n}\n");
  }
};

struct Case {
  const char* layout;
  std::function<void(Machine&)> build;
  std::string log;      // the log found, relative to the machine; empty: none
  std::string install;  // the one install folder found holding the card database; empty: none
};

std::string log_of(const std::string& prefix, const std::string& user = "steamuser") {
  return prefix + "/drive_c/users/" + user + "/" + kLogBelowUser;
}
std::string steam_log(const std::string& library) { return log_of(library + "/" + kSteamPrefix); }
std::string steam_install(const std::string& library) { return library + "/steamapps/common/MTGA"; }

TEST(GameInstallSearch, FindsTheLogAndTheCardDatabaseInEveryLayout) {
  const std::string steam = "home/.local/share/Steam";
  const std::string debian = "home/.steam/debian-installation";
  const std::string flatpak = "home/.var/app/com.valvesoftware.Steam/.local/share/Steam";
  const std::string old_flatpak = "home/.var/app/com.valvesoftware.Steam/data/Steam";
  const std::string snap = "home/snap/steam/common/.local/share/Steam";
  const std::string lib = "mnt/games/SteamLibrary";
  const std::string bottle = "home/.local/share/bottles/bottles/Arena";
  const std::string lutris_games = "home/Games/magic-the-gathering-arena";
  const std::string pf = "/drive_c/Program Files";
  const std::vector<Case> cases = {
      {"native Steam", [&](Machine& m) { m.steam_game(steam); }, steam_log(steam), steam_install(steam)},
      {"Debian's Steam", [&](Machine& m) { m.steam_game(debian); }, steam_log(debian), steam_install(debian)},
      {"Flatpak Steam", [&](Machine& m) { m.steam_game(flatpak); }, steam_log(flatpak), steam_install(flatpak)},
      {"older Flatpak Steam", [&](Machine& m) { m.steam_game(old_flatpak); }, steam_log(old_flatpak),
       steam_install(old_flatpak)},
      {"snap Steam", [&](Machine& m) { m.steam_game(snap); }, steam_log(snap), steam_install(snap)},
      {"~/.steam/steam a link to the root: taken once, by the first path",
       [&](Machine& m) {
         m.steam_game(steam);
         m.link("home/.steam/steam", m.at(steam));
       },
       steam_log("home/.steam/steam"), steam_install("home/.steam/steam")},
      {"a second library on another disk",
       [&](Machine& m) {
         m.folder(steam + "/steamapps");
         m.library_list(steam, "steamapps/libraryfolders.vdf", lib);
         m.steam_game(lib);
       },
       steam_log(lib), steam_install(lib)},
      {"a library in config/libraryfolders.vdf, older form",
       [&](Machine& m) {
         m.file(steam + "/config/libraryfolders.vdf",
                "\"LibraryFolders\"\n{\n\t\"ContentStatsID\"\t\"-1\"\n\t\"1\"\t\"" + m.at(lib).string() + "\"\n}\n");
         m.steam_game(lib);
       },
       steam_log(lib), steam_install(lib)},
      {"a malformed library list: the root itself is still searched",
       [&](Machine& m) {
         m.file(steam + "/steamapps/libraryfolders.vdf", "\"libraryfolders\" { \"1\" { \"path\" \"" + m.at(lib).string());
         m.steam_game(lib, 10);
         m.steam_game(steam);
       },
       steam_log(steam), steam_install(steam)},
      {"WINEPREFIX outside the home folder",
       [&](Machine& m) {
         m.log("wine/arena", 0, "ann");
         m.install("wine/arena" + pf + "/Wizards of the Coast/MTGA");
         m.roots.wine_prefix = m.at("wine/arena");
       },
       log_of("wine/arena", "ann"), "wine/arena" + pf + "/Wizards of the Coast/MTGA"},
      {"~/.wine, installed for 32 bits",
       [&](Machine& m) {
         m.log("home/.wine", 0, "ann");
         m.install("home/.wine" + pf + " (x86)/Wizards of the Coast/MTGA");
       },
       log_of("home/.wine", "ann"), "home/.wine" + pf + " (x86)/Wizards of the Coast/MTGA"},
      {"Lutris game file in ~/.config, prefix and game folder elsewhere",
       [](Machine& m) {
         m.log("games/mtga", 0, "ann");
         m.install("games/arena-install");
         m.file("home/.config/lutris/games/magic-the-gathering-arena-1700000000.yml",
                "game:\n  exe: " + m.at("games/arena-install/MTGA.exe").string() + "\n  prefix: '" +
                    m.at("games/mtga").string() + "'\nsystem: {}\nwine:\n  version: lutris-GE\n");
       },
       log_of("games/mtga", "ann"), "games/arena-install"},
      {"Lutris game file in ~/.local/share (newer Lutris)",
       [](Machine& m) {
         m.log("games/mtga", 0, "ann");
         m.file("home/.local/share/lutris/games/mtga.yml", "game:\n  prefix: \"" + m.at("games/mtga").string() + "\"\n");
       },
       log_of("games/mtga", "ann"), ""},
      {"Lutris Flatpak game file",
       [](Machine& m) {
         m.log("games/mtga", 0, "ann");
         m.file("home/.var/app/net.lutris.Lutris/data/lutris/games/mtga.yml",
                "game:\n  prefix: " + m.at("games/mtga").string() + "\n");
       },
       log_of("games/mtga", "ann"), ""},
      {"Lutris's default ~/Games/<game>, Epic store's folder",
       [&](Machine& m) {
         m.log(lutris_games, 0, "ann");
         m.install(lutris_games + pf + "/Epic Games/MagicTheGathering");
       },
       log_of(lutris_games, "ann"), lutris_games + pf + "/Epic Games/MagicTheGathering"},
      {"a bottle", [&](Machine& m) { m.log(bottle, 0, "ann"); }, log_of(bottle, "ann"), ""},
      {"a Flatpak bottle",
       [](Machine& m) { m.log("home/.var/app/com.usebottles.bottles/data/bottles/bottles/Arena", 0, "ann"); },
       log_of("home/.var/app/com.usebottles.bottles/data/bottles/bottles/Arena", "ann"), ""},
      {"Heroic's GamesConfig names the prefix",
       [](Machine& m) {
         m.log("heroic/arena", 0, "ann");
         m.file("home/.config/heroic/GamesConfig/a1b2.json",
                "{\"a1b2\":{\"winePrefix\":\"" + m.at("heroic/arena").string() + "\",\"wineVersion\":{}},\"version\":\"v0\"}");
       },
       log_of("heroic/arena", "ann"), ""},
      {"Flatpak Heroic's GamesConfig, Epic install folder from installed.json",
       [](Machine& m) {
         m.log("heroic/arena", 0, "ann");
         m.file("home/.var/app/com.heroicgameslauncher.hgl/config/heroic/GamesConfig/a1b2.json",
                "{\"a1b2\":{\"winePrefix\":\"" + m.at("heroic/arena").string() + "\"}}");
         m.install("epic/MagicTheGathering");
         m.file("home/.var/app/com.heroicgameslauncher.hgl/config/heroic/legendaryConfig/legendary/installed.json",
                "{\"a1b2\":{\"install_path\":\"" + m.at("epic/MagicTheGathering").string() + "\"}}");
       },
       log_of("heroic/arena", "ann"), "epic/MagicTheGathering"},
      {"Heroic's default prefix, Proton's form, game in ~/Games/Heroic",
       [](Machine& m) {
         m.log("home/Games/Heroic/Prefixes/default/MTGA/pfx");
         m.install("home/Games/Heroic/MagicTheGathering");
       },
       log_of("home/Games/Heroic/Prefixes/default/MTGA/pfx"), "home/Games/Heroic/MagicTheGathering"},
      {"two logs: the one written last wins",
       [&](Machine& m) {
         m.steam_game(steam, 10);
         m.log(bottle, 20, "ann");
       },
       log_of(bottle, "ann"), steam_install(steam)},
      {"two logs: an older one of another launcher does not",
       [&](Machine& m) {
         m.steam_game(steam, 30);
         m.log(bottle, 20, "ann");
       },
       steam_log(steam), steam_install(steam)},
      {"link loops are passed over",
       [](Machine& m) {
         m.link("home/.steam/steam", m.at("home/.steam/steam"));
         m.link("home/Games/loop", m.at("home/Games"));
         m.link("home/.local/share/bottles/bottles/loop", m.at("home/.local/share/bottles/bottles/loop/x"));
         m.log("home/.wine", 0, "ann");
       },
       log_of("home/.wine", "ann"), ""},
      {"no home folder: WINEPREFIX only",
       [](Machine& m) {
         m.log("home/.wine", 0, "ann");
         m.log("wine/arena", 0, "bob");
         m.roots = {std::nullopt, m.at("wine/arena"), std::nullopt, std::nullopt};
       },
       log_of("wine/arena", "bob"), ""},
      {"no home folder and nothing else",
       [&](Machine& m) {
         m.steam_game(steam);
         m.roots = {};
       },
       "", ""},
      {"nothing installed", [](Machine&) {}, "", ""},
  };
  for (const Case& c : cases) {
    Machine m;
    m.folder("home");
    c.build(m);
    const std::optional<fs::path> expected_log = c.log.empty() ? std::nullopt : std::optional(m.at(c.log));
    EXPECT_EQ(newest_game_log(m.roots), expected_log) << c.layout;

    std::vector<fs::path> holding_the_database;
    for (const fs::path& folder : game_card_database_folders(m.roots)) {
      if (fs::exists(folder / "Raw_CardDatabase_x.mtga")) holding_the_database.push_back(folder);
    }
    std::vector<fs::path> expected_folders;
    if (!c.install.empty()) expected_folders.push_back(m.at(c.install + "/" + kRaw));
    EXPECT_EQ(holding_the_database, expected_folders) << c.layout;
  }
}

TEST(GameInstallSearch, FolderThatCannotBeReadIsPassedOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  Machine m;
  m.log("home/.local/share/bottles/bottles/Arena", 0, "ann");
  m.log("home/.wine", 0, "ann");
  const fs::path bottles = m.at("home/.local/share/bottles/bottles");
  ASSERT_EQ(::chmod(bottles.c_str(), 0), 0);
  const auto found = newest_game_log(m.roots);
  ::chmod(bottles.c_str(), 0700);
  EXPECT_EQ(found, m.at(log_of("home/.wine", "ann")));
}

TEST(GameInstallSearch, RootsComeFromTheEnvironment) {
  struct Case {
    const char* home;
    const char* config;
    const char* data;
    GameSearchRoots expected;
  };
  const Case cases[] = {
      {"/home/ann", nullptr, nullptr, {"/home/ann", std::nullopt, "/home/ann/.config", "/home/ann/.local/share"}},
      {"/home/ann", "/cfg", "/data", {"/home/ann", std::nullopt, "/cfg", "/data"}},
      {"/home/ann", "relative", "", {"/home/ann", std::nullopt, "/home/ann/.config", "/home/ann/.local/share"}},
      {nullptr, nullptr, "/data", {std::nullopt, std::nullopt, std::nullopt, "/data"}},
      {"", nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv home("HOME", c.home);
    testing::ScopedEnv config("XDG_CONFIG_HOME", c.config);
    testing::ScopedEnv data("XDG_DATA_HOME", c.data);
    testing::ScopedEnv prefix("WINEPREFIX", "/wine");
    const GameSearchRoots roots = game_search_roots_from_environment();
    EXPECT_EQ(roots.home, c.expected.home);
    EXPECT_EQ(roots.wine_prefix, fs::path("/wine"));
    EXPECT_EQ(roots.config_home, c.expected.config_home);
    EXPECT_EQ(roots.data_home, c.expected.data_home);
  }
}

}  // namespace
}  // namespace quor::util

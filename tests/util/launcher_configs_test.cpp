#include "util/launcher_configs.h"

#include <gtest/gtest.h>

namespace quor::util {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

TEST(SteamLibraryFolders, ReadsBothFormsAndOnlyAbsolutePaths) {
  struct Case {
    const char* text;
    Paths expected;
  };
  const Case cases[] = {
      {R"("libraryfolders" { "0" { "path" "/home/ann/.local/share/Steam" "apps" { "1" "2" } }
                             "1" { "label" "" "path" "/mnt/games/SteamLibrary" } })",
       {"/home/ann/.local/share/Steam", "/mnt/games/SteamLibrary"}},
      {R"("LibraryFolders" { "TimeNextStatsReport" "17" "ContentStatsID" "-4" "1" "/mnt/a" "2" "/mnt/b" })",
       {"/mnt/a", "/mnt/b"}},
      {R"("libraryfolders" { "0" { "path" "relative/lib" } "1" { "path" "" } "2" { "path" { } } })", {}},
      {R"("other" { "0" { "path" "/mnt/a" } })", {}},
      {R"("libraryfolders" { "0" { "path" "/mnt/a" } )", {}},  // malformed: nothing at all
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(steam_library_folders(c.text), c.expected) << c.text;
}

TEST(LutrisGamePaths, TakesThePrefixAndTheGameFolderOfTheGameSection) {
  struct Case {
    const char* text;
    std::optional<fs::path> prefix;
    std::optional<fs::path> install;
  };
  const Case cases[] = {
      {"game:\n  exe: /g/arena/drive_c/MTGA/MTGA.exe\n  prefix: /g/arena\nwine:\n  version: x\n", "/g/arena",
       "/g/arena/drive_c/MTGA"},
      {"game:\n  exe: /g/a/MTGA.exe\n  working_dir: /g/work\n  prefix: '/g/it''s'\n", "/g/it's", "/g/work"},
      {"game:\n    prefix: \"/g/q \\\"x\\\"\"  \n", "/g/q \"x\"", std::nullopt},
      {"system:\n  prefix: /not/game\ngame:\n  args: ''\n  # prefix: /commented\n  prefix: /g/b\n", "/g/b",
       std::nullopt},
      {"game:\n  env:\n    prefix: /nested\n  prefix: /g/c\n", "/g/c", std::nullopt},
      {"game:\n  exe: MTGA.exe\n  prefix: relative\n", std::nullopt, std::nullopt},
      {"game:\r\n  prefix: /g/d\r\n", "/g/d", std::nullopt},
      {"not yaml at all {[", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const LutrisGamePaths paths = lutris_game_paths(c.text);
    EXPECT_EQ(paths.prefix, c.prefix) << c.text;
    EXPECT_EQ(paths.install, c.install) << c.text;
  }
}

TEST(HeroicFiles, TakeEachGamesFolder) {
  EXPECT_EQ(heroic_wine_prefixes(R"({"a":{"winePrefix":"/p/a","wineVersion":{"type":"proton"}},
                                     "b":{"winePrefix":"rel"},"c":{"winePrefix":3},"version":"v0","explicit":true})"),
            Paths{"/p/a"});
  EXPECT_EQ(epic_install_folders(R"({"x":{"install_path":"/games/Heroic/MagicTheGathering"},"y":{}})"),
            Paths{"/games/Heroic/MagicTheGathering"});
  for (const char* broken : {"", "[]", "{\"a\":", "null"}) {
    EXPECT_EQ(heroic_wine_prefixes(broken), Paths{}) << broken;
    EXPECT_EQ(epic_install_folders(broken), Paths{}) << broken;
  }
}

}  // namespace
}  // namespace quor::util

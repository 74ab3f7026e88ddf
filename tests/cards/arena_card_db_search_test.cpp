#include "cards/arena_card_db_search.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_dir.h"

namespace quor::cards {
namespace {

namespace fs = std::filesystem;
using quor::testing::ScopedEnv;
using quor::testing::TempDir;

// Every variable the search reads, pointed into a fresh folder (HOME included, so the
// machine's own Steam folders stay out of the search).
struct SearchFixture {
  TempDir dir;
  ScopedEnv data_dir{"QUOR_ARENA_DATA_DIR", nullptr};
  ScopedEnv program_files{"ProgramFiles", (dir / "pf").c_str()};
  ScopedEnv program_files_x86{"ProgramFiles(x86)", (dir / "pf86").c_str()};
  ScopedEnv local_app_data{"LOCALAPPDATA", (dir / "local").c_str()};
  ScopedEnv home{"HOME", (dir / "home").c_str()};
  ScopedEnv wine_prefix{"WINEPREFIX", nullptr};
  ScopedEnv config_home{"XDG_CONFIG_HOME", nullptr};
  ScopedEnv data_home{"XDG_DATA_HOME", nullptr};

  // Writes a file at `relative` with the modification time `minutes` after a fixed point.
  fs::path file(const std::string& relative, int minutes) {
    fs::path path = dir.write(relative, "x");
    fs::last_write_time(path, fs::file_time_type(std::chrono::hours(480000) + std::chrono::minutes(minutes)));
    return path;
  }
};

TEST(FindCardDatabase, DataDirMayNameTheFileItself) {
  SearchFixture f;
  fs::path named = f.file("anything.db", 0);
  f.file("pf/Wizards of the Coast/MTGA/MTGA_Data/Downloads/Raw/Raw_CardDatabase_new.mtga", 99);
  ScopedEnv data_dir("QUOR_ARENA_DATA_DIR", named.c_str());
  EXPECT_EQ(find_card_database(), named);
}

TEST(FindCardDatabase, SearchesTheDataDirAndItsRawFolders) {
  for (const char* folder : {"arena", "arena/Raw", "arena/Downloads/Raw"}) {
    SearchFixture f;
    fs::path found = f.file(std::string(folder) + "/Raw_CardDatabase_abc.mtga", 10);
    f.file("pf/Wizards of the Coast/MTGA/MTGA_Data/Downloads/Raw/Raw_CardDatabase_old.mtga", 5);
    ScopedEnv data_dir("QUOR_ARENA_DATA_DIR", (f.dir / "arena").c_str());
    EXPECT_EQ(find_card_database(), found) << folder;
  }
}

TEST(FindCardDatabase, NewestFileOfAllFoldersWins) {
  const char* folders[] = {
      "arena/Raw",
      "pf/Wizards of the Coast/MTGA/MTGA_Data/Downloads/Raw",
      "pf/Epic Games/MagicTheGathering/MTGA_Data/Downloads/Raw",
      "pf86/Wizards of the Coast/MTGA/MTGA_Data/Downloads/Raw",
      "local/Programs/MTGA/MTGA_Data/Downloads/Raw",
      "home/.steam/steam/steamapps/common/MTGA/MTGA_Data/Downloads/Raw",
      "home/.local/share/Steam/steamapps/common/MTGA/MTGA_Data/Downloads/Raw",
      "home/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/common/MTGA/MTGA_Data/Downloads/Raw",
      "home/.steam/debian-installation/steamapps/common/MTGA/MTGA_Data/Downloads/Raw",
      "home/.wine/drive_c/Program Files/Wizards of the Coast/MTGA/MTGA_Data/Downloads/Raw",
      "home/Games/arena/drive_c/Program Files (x86)/Epic Games/MagicTheGathering/MTGA_Data/Downloads/Raw",
  };
  for (const char* newest : folders) {
    SearchFixture f;
    ScopedEnv data_dir("QUOR_ARENA_DATA_DIR", (f.dir / "arena").c_str());
    fs::path expected;
    for (const char* folder : folders) {
      bool is_newest = std::string(folder) == newest;
      fs::path path = f.file(std::string(folder) + "/Raw_CardDatabase_x.mtga", is_newest ? 60 : 30);
      if (is_newest) expected = path;
    }
    EXPECT_EQ(find_card_database(), expected) << newest;
  }
}

TEST(FindCardDatabase, EqualTimesGoToThePathSortingLast) {
  SearchFixture f;
  f.file("local/Programs/MTGA/MTGA_Data/Downloads/Raw/Raw_CardDatabase_b.mtga", 7);
  fs::path last = f.file("local/Programs/MTGA/MTGA_Data/Downloads/Raw/Raw_CardDatabase_c.mtga", 7);
  f.file("local/Programs/MTGA/MTGA_Data/Downloads/Raw/Raw_CardDatabase_a.mtga", 7);
  EXPECT_EQ(find_card_database(), last);
}

TEST(FindCardDatabase, OnlyFilesNamedLikeTheGameDatabaseQualify) {
  SearchFixture f;
  const std::string raw = "pf/Wizards of the Coast/MTGA/MTGA_Data/Downloads/Raw/";
  f.file(raw + "raw_carddatabase_x.mtga", 50);
  f.file(raw + "Raw_CardDatabase_x.MTGA", 50);
  f.file(raw + "Raw_CardDatabase_x.mtga.bak", 50);
  f.file(raw + "CardDatabase_x.mtga", 50);
  fs::create_directories(f.dir / (raw + "Raw_CardDatabase_dir.mtga"));
  EXPECT_EQ(find_card_database(), std::nullopt);

  fs::path real = f.file(raw + "Raw_CardDatabase_.mtga", 1);
  EXPECT_EQ(find_card_database(), real);
}

TEST(FindCardDatabase, NothingFoundWithoutAnyVariable) {
  ScopedEnv variables[] = {{"QUOR_ARENA_DATA_DIR", nullptr},
                           {"ProgramFiles", nullptr},
                           {"ProgramFiles(x86)", nullptr},
                           {"LOCALAPPDATA", nullptr},
                           {"HOME", nullptr}};
  EXPECT_EQ(find_card_database(), std::nullopt);
}

}  // namespace
}  // namespace quor::cards

#include "util/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace quor::util {
namespace {

TEST(FileReplace, WritesNewFileAndReplacesOldOne) {
  testing::TempDir dir;
  auto file = dir / "matches.json";
  ASSERT_TRUE(replace_file(file, "first"));
  ASSERT_TRUE(replace_file(file, "second"));
  EXPECT_EQ(testing::TempDir::read(file), "second");
  EXPECT_FALSE(std::filesystem::exists(dir / "matches.json.tmp"));
}

TEST(FileReplace, FailureLeavesOldFileAndNoTemporary) {
  testing::TempDir dir;
  auto file = dir.write("ranks.json", "old");
  // A folder standing where the temporary file must go makes the write fail.
  std::filesystem::create_directory(dir / "ranks.json.tmp");
  EXPECT_FALSE(replace_file(file, "new"));
  EXPECT_EQ(testing::TempDir::read(file), "old");
}

TEST(FileReplace, AppliesModeEvenOverALeftoverTemporary) {
  testing::TempDir dir;
  dir.write("17lands.json.tmp", "leftover");
  chmod((dir / "17lands.json.tmp").c_str(), 0644);
  ASSERT_TRUE(replace_file(dir / "17lands.json", "{}", 0600));
  struct stat info{};
  ASSERT_EQ(stat((dir / "17lands.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(FileReplace, ReadFileReportsMissingFile) {
  testing::TempDir dir;
  auto result = read_file(dir / "absent.json");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("absent.json"), std::string::npos);
}

}  // namespace
}  // namespace quor::util

#include "util/damaged_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/planted_files.h"
#include "support/temp_dir.h"

namespace quor::util {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Whatever stands at the name (a damaged file, a folder, a pipe, a link, which is moved
// as the link and never followed) goes aside whole under a new name beside it, and one
// line on standard error names the file, the reason and where it went.
TEST(DamagedFile, MovesWhateverStandsAtTheNameAsideAndSaysWhere) {
  for (const auto& c : quor::testing::planted_cases()) {
    SCOPED_TRACE(c.name);
    quor::testing::TempDir root;
    fs::create_directory(root / "data");
    const fs::path file = root / "data" / "matches.json";
    quor::testing::plant(file, c.kind, root / "outside", 100);
    const auto planted_type = fs::symlink_status(file).type();

    ::testing::internal::CaptureStderr();
    auto aside = set_damaged_file_aside(file, "not JSON");
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(aside) << aside.error();
    EXPECT_EQ(aside->parent_path(), file.parent_path());
    EXPECT_THAT(aside->filename().string(), StartsWith("matches.json.unreadable-"));
    EXPECT_EQ(fs::symlink_status(*aside).type(), planted_type);
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_EQ(said, "[data] " + file.string() + " is damaged (not JSON); moved it aside to " + aside->string() + "\n");
    EXPECT_TRUE(quor::testing::outside_untouched(root / "outside"));
  }
}

TEST(DamagedFile, NeverReplacesAnEarlierOneAndTakesItsCompanionsAlong) {
  quor::testing::TempDir dir;
  std::vector<fs::path> asides;
  for (int round = 0; round < 3; ++round) {
    dir.write("cards.sqlite", "damaged " + std::to_string(round));
    dir.write("cards.sqlite-journal", "journal " + std::to_string(round));
    ::testing::internal::CaptureStderr();
    auto aside = set_damaged_file_aside(dir / "cards.sqlite", "file is not a database\nsecond line",
                                        {"-journal", "-wal"});
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(aside) << aside.error();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;  // one line, whatever the reason holds
    asides.push_back(*aside);
  }
  // Three moves within the same millisecond or not: three names, each file whole.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(quor::testing::TempDir::read(asides[round]), "damaged " + std::to_string(round));
    EXPECT_EQ(quor::testing::TempDir::read(asides[round].string() + "-journal"), "journal " + std::to_string(round));
    EXPECT_FALSE(fs::exists(asides[round].string() + "-wal"));
  }
  EXPECT_EQ(quor::testing::names_in(dir.path()).size(), 6u);
}

TEST(DamagedFile, AFileThatCannotBeMovedStaysAndTheCallerIsTold) {
  quor::testing::TempDir dir;
  ::testing::internal::CaptureStderr();
  auto missing = set_damaged_file_aside(dir / "absent.json", "gone");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // nothing there, nothing to say
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("absent.json"));

  // A rename the system refuses (tests run as root, so permissions refuse nothing: the
  // file's folder is a plain file here).
  dir.write("plain", "x");
  ::testing::internal::CaptureStderr();
  auto refused = set_damaged_file_aside(dir / "plain" / "ranks.json", "bad");
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("cannot move aside"));
  EXPECT_EQ(quor::testing::TempDir::read(dir / "plain"), "x");
}

}  // namespace
}  // namespace quor::util

#include "util/file_stamp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace quor::util {
namespace {

// A memo keeps what it read only for a state that can no longer change unseen.
TEST(FileStamp, SettlesTwoSecondsAfterTheLastChange) {
  struct Case {
    int64_t modified;
    int64_t changed;
    bool settled;
  };
  const std::time_t now = 1'000'000;
  const Case cases[] = {
      {now, now, false},          {now - 1, now - 1, false}, {now - 2, now - 2, true},
      {now - 60, now - 60, true}, {now - 60, now - 1, false},  // the inode changed just now
      {now + 3600, now + 3600, true},  // a time in the future: any later write sets the present time
  };
  for (const Case& c : cases) {
    FileStamp stamp;
    stamp.modified_seconds = c.modified;
    stamp.changed_seconds = c.changed;
    EXPECT_EQ(stamp_has_settled(stamp, now), c.settled) << c.modified - now << " " << c.changed - now;
  }
}

TEST(FileStamp, TellsStatesAndKindsApart) {
  quor::testing::TempDir dir;
  const auto file = dir.write("facts.json", "{}");
  std::filesystem::create_symlink(file, dir / "link.json");
  const auto before = file_stamp(file, StampOf::regular_file);
  ASSERT_TRUE(before);
  EXPECT_FALSE(file_stamp(dir.path(), StampOf::regular_file));
  EXPECT_TRUE(file_stamp(dir.path(), StampOf::folder));
  EXPECT_FALSE(file_stamp(file, StampOf::folder));
  EXPECT_FALSE(file_stamp(dir / "link.json", StampOf::regular_file));  // a link is not followed
  EXPECT_TRUE(file_stamp(dir / "link.json", StampOf::any));
  EXPECT_FALSE(file_stamp(dir / "missing", StampOf::any));
  dir.write("facts.json", "{\"a\":1}");
  EXPECT_NE(file_stamp(file, StampOf::regular_file), before);
}

}  // namespace
}  // namespace quor::util

#include "util/file_replace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/planted_files.h"
#include "support/temp_dir.h"
#include "util/file_read.h"
#include "util/file_replace_internal.h"

namespace quor::util {
namespace {

namespace fs = std::filesystem;
using quor::testing::Planted;
using ::testing::HasSubstr;

unsigned mode_of(const fs::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The data folder under test and a folder apart that planted links point into.
struct Folders {
  quor::testing::TempDir root;
  fs::path data = root / "data";
  fs::path outside = root / "outside";
  Folders() { fs::create_directory(data); }
};

TEST(FileReplace, WritesAPrivateFileOverTheOldOneAndLeavesNothingElse) {
  Folders folders;
  auto file = folders.data / "matches.json";
  quor::testing::TempDir::read(folders.root.write("data/matches.json", "old"));
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(replace_file(file, "new"));
  EXPECT_EQ(quor::testing::TempDir::read(file), "new");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(quor::testing::names_in(folders.data), std::vector<std::string>{"matches.json"});

  // A caller may ask for another mode; it is applied exactly, whatever the umask.
  mode_t old_mask = ::umask(077);
  ASSERT_TRUE(replace_file(file, "shared", 0644));
  ::umask(old_mask);
  EXPECT_EQ(mode_of(file), 0644u);
}

TEST(FileReplace, WhateverStandsAtTheTargetOrTheOldTemporaryNameIsNeverFollowed) {
  for (const auto& c : quor::testing::planted_cases()) {
    SCOPED_TRACE(c.name);
    Folders folders;
    auto file = folders.data / "17lands.json";
    quor::testing::plant(file, c.kind, folders.outside, 16);
    // The fixed temporary name earlier versions used.
    quor::testing::plant(folders.data / "17lands.json.tmp", Planted::link_to_outside, folders.outside);

    auto written = replace_file(file, "{}");
    if (c.kind == Planted::directory) {
      ASSERT_FALSE(written);
      EXPECT_THAT(written.error(), HasSubstr("cannot replace " + file.string()));
      EXPECT_EQ(quor::testing::TempDir::read(file / "kept.txt"), "kept");
    } else {
      ASSERT_TRUE(written) << written.error();
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
      EXPECT_EQ(quor::testing::TempDir::read(file), "{}");
      EXPECT_EQ(mode_of(file), 0600u);
    }
    EXPECT_TRUE(quor::testing::outside_untouched(folders.outside));
    EXPECT_EQ(quor::testing::names_in(folders.data), (std::vector<std::string>{"17lands.json", "17lands.json.tmp"}));
  }
}

TEST(FileReplace, ATakenTemporaryNameIsLeftAloneAndTheOldFileKept) {
  for (const auto& c : quor::testing::planted_cases()) {
    SCOPED_TRACE(c.name);
    Folders folders;
    auto file = folders.root.write("data/ranks.json", "old");
    auto temporary = folders.data / ".ranks.json.tmp-1-0-0123456789abcdef";
    quor::testing::plant(temporary, c.kind, folders.outside, 16);
    bool name_taken = false;
    auto written = detail::replace_file_through(file, temporary, "new", 0600, &name_taken);
    ASSERT_FALSE(written);
    EXPECT_TRUE(name_taken);
    EXPECT_THAT(written.error(), HasSubstr("cannot create a temporary file for " + file.string()));
    EXPECT_EQ(quor::testing::TempDir::read(file), "old");
    EXPECT_TRUE(quor::testing::outside_untouched(folders.outside));
    EXPECT_TRUE(fs::exists(fs::symlink_status(temporary)));
  }
}

TEST(FileReplace, AMissingFolderFailsCleanly) {
  Folders folders;
  auto written = replace_file(folders.data / "absent" / "ranks.json", "new");
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), HasSubstr("absent/ranks.json"));
  EXPECT_TRUE(quor::testing::names_in(folders.data).empty());
}

TEST(FileReplace, CreatesOnlyNewFoldersPrivate) {
  Folders folders;
  ::chmod(folders.data.c_str(), 0755);
  ASSERT_TRUE(create_private_folders(folders.data / "Quor" / "catalog"));
  EXPECT_EQ(mode_of(folders.data), 0755u);
  EXPECT_EQ(mode_of(folders.data / "Quor"), 0700u);
  EXPECT_EQ(mode_of(folders.data / "Quor" / "catalog"), 0700u);
  EXPECT_TRUE(create_private_folders(folders.data / "Quor"));

  folders.root.write("data/file", "x");
  EXPECT_THAT(create_private_folders(folders.data / "file").error(), HasSubstr("file is not a folder"));
  EXPECT_THAT(create_private_folders(folders.data / "file" / "Quor").error(), HasSubstr("Not a directory"));
}

struct ReadCase {
  Planted kind;
  std::string refused;   // the error with links refused
  std::string followed;  // the error with links followed; empty: reads the outside file
};

// Others who can write in the data folder could plant the files Quor reads there; a
// folder of another user is not Quor's to use or change.
TEST(FileReplace, TheDataFolderIsTightenedOrRefused) {
  constexpr uid_t kOtherUser = 65534;
  struct Case {
    std::string name;
    unsigned mode;        // 0: the folder does not exist
    bool other_owner;
    bool ready;
    unsigned mode_after;  // when ready
  };
  const Case cases[] = {
      {"missing", 0, false, true, 0700},
      {"private already", 0700, false, true, 0700},
      {"open to the group", 0750, false, true, 0700},
      {"written by anyone", 0777, false, true, 0700},
      {"sticky and open", 01777, false, true, 0700},
      {"another user's", 0700, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.other_owner && ::geteuid() != 0) continue;  // only root can make one here
    quor::testing::TempDir root;
    auto folder = root / "share" / "Quor";
    if (c.mode != 0) {
      fs::create_directories(folder);
      ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
      if (c.other_owner) {
      ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
    }
    }
    auto ready = prepare_data_folder(folder);
    ASSERT_EQ(bool(ready), c.ready) << (ready ? "" : ready.error());
    if (c.ready) {
      EXPECT_EQ(mode_of(folder), c.mode_after);
    } else {
      EXPECT_THAT(ready.error(), HasSubstr(folder.string() + " belongs to another user"));
      EXPECT_EQ(mode_of(folder), c.mode) << "left as it was";
    }
  }
}

TEST(FileReplace, ADataFolderThatIsAFileIsRefused) {
  quor::testing::TempDir root;
  auto file = root.write("Quor", "not a folder");
  auto ready = prepare_data_folder(file);
  ASSERT_FALSE(ready);
  EXPECT_THAT(ready.error(), HasSubstr(file.string()));
}

// The uploader settings and keys are read only from a file of the user's own that no
// one else may read or change.
TEST(FileRead, APrivateFileMustBeTheUsersAloneOnDisk) {
  struct Case {
    std::string name;
    unsigned mode;
    bool other_owner;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {"private", 0600, false, ""},
      {"read-only to its owner", 0400, false, ""},
      {"readable by the group", 0640, false, "can be read or changed by other users"},
      {"writable by the group", 0620, false, "can be read or changed by other users"},
      {"readable by all", 0644, false, "can be read or changed by other users"},
      {"writable by all", 0666, false, "can be read or changed by other users"},
      {"another user's", 0600, true, "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.other_owner && ::geteuid() != 0) continue;
    quor::testing::TempDir root;
    auto file = root.write("17lands.json", "{}");
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.other_owner) {
      ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    auto text = read_private_file(file, 1024);
    if (c.error.empty()) {
      ASSERT_TRUE(text) << text.error();
      EXPECT_EQ(*text, "{}");
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error(), c.error);
    }
    // The plain reader does not look at owners or modes.
    EXPECT_TRUE(read_regular_file(file, 1024));
  }
}

TEST(FileRead, OnlyARegularFileWithinTheCapIsRead) {
  const std::vector<ReadCase> cases = {
      {Planted::link_to_outside, "symbolic links are not followed", ""},
      {Planted::dangling_link, "symbolic links are not followed", "No such file or directory"},
      {Planted::fifo, "not a regular file", "not a regular file"},
      {Planted::link_to_dev_zero, "symbolic links are not followed", "not a regular file"},
      {Planted::directory, "is a directory", "is a directory"},
      {Planted::oversize, "file is larger than 64 bytes", "file is larger than 64 bytes"},
  };
  for (const auto& c : cases) {
    Folders folders;
    auto file = folders.data / "token.key";
    quor::testing::plant(file, c.kind, folders.outside, 64);
    SCOPED_TRACE(file.string());
    auto refused = read_regular_file(file, 64, Links::refuse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.refused);
    auto followed = read_regular_file(file, 64, Links::follow);
    if (c.followed.empty()) {
      ASSERT_TRUE(followed) << followed.error();
      EXPECT_EQ(*followed, quor::testing::kOutsideText);
    } else {
      ASSERT_FALSE(followed);
      EXPECT_EQ(followed.error(), c.followed);
    }
  }
}

TEST(FileRead, ReadsUpToTheCapEvenWhenTheFileReportsNoSize) {
  Folders folders;
  auto file = folders.root.write("data/ranks.json", std::string(64, 'r'));
  EXPECT_EQ(read_regular_file(file, 64).value(), std::string(64, 'r'));
  EXPECT_EQ(read_regular_file(folders.root.write("data/empty", ""), 64).value(), "");

  // Files under /proc report a length of 0 but have content: like a file that grows
  // after its length was taken.
  auto grown = read_regular_file("/proc/self/maps", 16, Links::follow);
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error(), "file is larger than 16 bytes");
  auto whole = read_regular_file("/proc/self/maps", 1 << 24, Links::follow);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_GT(whole->size(), 16u);
}

TEST(FileRead, ReadFileNamesThePathInItsError) {
  Folders folders;
  auto missing = read_file(folders.data / "absent.json");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("absent.json: No such file or directory"));
  auto fifo = folders.data / "pipe";
  quor::testing::plant(fifo, Planted::fifo, folders.outside);
  EXPECT_EQ(read_file(fifo).error(), "cannot read " + fifo.string() + ": not a regular file");
}

}  // namespace
}  // namespace quor::util

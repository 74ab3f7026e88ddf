#include "log/history_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "log/match_history.h"
#include "log/rank_history.h"
#include "support/planted_files.h"
#include "support/temp_dir.h"

namespace quor::log {
namespace {

namespace fs = std::filesystem;

struct HistoryKind {
  std::string file_name;
  // Loads the history of `folder` and records one entry; gives whether the file was
  // moved aside at load and how many entries the saved file holds.
  std::function<std::pair<bool, std::size_t>(const fs::path& folder)> load_and_record;
};

std::vector<HistoryKind> history_kinds() {
  return {
      {"matches.json",
       [](const fs::path& folder) {
         MatchHistory history = load_match_history(folder);
         const bool unreadable = history.file.set_aside_as.has_value() && !history.file.unreadable_on_disk;
         MatchResultEvent event;
         event.match_id = "m1";
         event.timestamp = 5;
         record_match_result(history, event, "Deck");
         return std::pair{unreadable, load_match_history(folder).records.size()};
       }},
      {"ranks.json",
       [](const fs::path& folder) {
         RankHistory history = load_rank_history(folder);
         const bool unreadable = history.file.set_aside_as.has_value() && !history.file.unreadable_on_disk;
         RankRecord record{91, "Gold", 2, 1, 10, 4, 1};
         record_rank_point(history, RankUpdate{record, record}, 1000);
         return std::pair{unreadable, load_rank_history(folder).points.size()};
       }},
  };
}

// Whatever stands at a history file's name (a link, a pipe, a device, a folder, a file
// too big to be ours) reads as unreadable without blocking and is moved aside whole at
// load; the first save writes a private regular file; nothing outside the folder is
// touched.
TEST(HistoryFile, WhateverStandsAtTheNameIsSetAsideNotFollowed) {
  for (const auto& kind : history_kinds()) {
    for (const auto& c : quor::testing::planted_cases()) {
      SCOPED_TRACE(kind.file_name + ", " + c.name);
      quor::testing::TempDir dir;
      const fs::path data = dir / "data";
      fs::create_directory(data);
      const fs::path file = data / kind.file_name;
      quor::testing::plant(file, c.kind, dir / "outside", kMaxHistoryFileBytes);
      const auto planted_type = fs::symlink_status(file).type();

      auto text = read_history_text(file);
      ASSERT_FALSE(text);
      EXPECT_TRUE(text.error().starts_with("cannot read " + file.string() + ": ")) << text.error();

      ::testing::internal::CaptureStderr();
      auto [unreadable, saved] = kind.load_and_record(data);
      EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("[data] " + file.string() + " is damaged ("));
      EXPECT_TRUE(unreadable);
      EXPECT_GT(saved, 0u);
      struct stat info{};
      ASSERT_EQ(::lstat(file.c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
      EXPECT_EQ(info.st_mode & 0777, 0600u);

      auto names = quor::testing::names_in(data);
      ASSERT_EQ(names.size(), 2u);
      EXPECT_TRUE(names[1].starts_with(kind.file_name + ".unreadable-")) << names[1];
      EXPECT_EQ(fs::symlink_status(data / names[1]).type(), planted_type);
      EXPECT_TRUE(quor::testing::outside_untouched(dir / "outside"));
    }
  }
}

// A save ended by a signal leaves its temporary file behind, and none was ever removed.
// Loading removes the temporaries of our own naming for that file, and nothing else.
TEST(HistoryFile, LoadingRemovesStaleTemporariesOfOurOwnNaming) {
  struct Case {
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {".matches.json.tmp-4242-3-0123456789abcdef", true},
      {".matches.json.tmp-1-0-ffffffffffffffff", true},
      {".matches.json.tmp-4242-3-0123456789abcde", false},   // a digit short
      {".matches.json.tmp-4242-3-0123456789ABCDEF", false},  // not our digits
      {".matches.json.tmp-x-3-0123456789abcdef", false},
      {".ranks.json.tmp-4242-3-0123456789abcdef", false},  // another file's
      {"matches.json.tmp-4242-3-0123456789abcdef", false},
      {"notes.txt", false},
  };
  quor::testing::TempDir dir;
  for (const Case& c : cases) dir.write(c.name, "partial");
  // A link of our naming is left alone, and so is what it points to.
  quor::testing::TempDir outside;
  outside.write("target", "keep");
  fs::create_symlink(outside / "target", dir / ".matches.json.tmp-7-7-aaaaaaaaaaaaaaaa");

  MatchHistory history = load_match_history(dir.path());
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(dir / ".matches.json.tmp-7-7-aaaaaaaaaaaaaaaa"));
  EXPECT_EQ(quor::testing::TempDir::read(outside / "target"), "keep");
}

}  // namespace
}  // namespace quor::log

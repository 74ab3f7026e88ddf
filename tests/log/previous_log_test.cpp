#include "log/previous_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "log_test_data.h"
#include "support/temp_dir.h"

namespace quor::log {
namespace {

const std::string kJoin =
    R"([UnityCrossThreadLogger]==> EventJoin {"id":"j","request":"{\"EventName\":\"PremierDraft_DSK_20260721\"}"})";
const std::string kSealed =
    R"([UnityCrossThreadLogger]==> EventJoin {"id":"s","request":"{\"EventName\":\"Sealed_DSK_20260721\"}"})";
const std::string kQuickJoin =
    R"([UnityCrossThreadLogger]==> EventJoin {"id":"q","request":"{\"EventName\":\"QuickDraft_DSK_1\"}"})";

std::string notice(const std::string& draft, int pack, int pick) {
  return R"([UnityCrossThreadLogger]Draft.Notify {"draftId":")" + draft + R"(","SelfPick":)" + std::to_string(pick) +
         R"(,"SelfPack":)" + std::to_string(pack) + R"(,"PackCards":"1,2,3"})";
}
std::string pick_line(const std::string& draft, int pack, int pick) {
  return R"([UnityCrossThreadLogger]==> EventPlayerDraftMakePick {"id":"p","request":"{\"DraftId\":\")" + draft +
         R"(\",\"GrpIds\":[1],\"Pack\":)" + std::to_string(pack) + R"(,\"Pick\":)" + std::to_string(pick) + R"(}"})";
}
std::string quick_pack(const std::string& event, int pick) {
  return R"({"Payload":"{\"EventName\":\")" + event + R"(\",\"PackNumber\":0,\"PickNumber\":)" + std::to_string(pick) +
         R"(,\"DraftPack\":[\"1\"]}"})";
}
const std::string kOther = "[UnityCrossThreadLogger]{\"greToClientEvent\":{}}";

std::string text_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Where a log begins: inside a draft begun in an earlier log, or not.
TEST(DraftContinuedInText, FirstDraftLineDecides) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::optional<ContinuedDraft> expected;
  };
  const std::vector<Case> cases = {
      {"a pack past the first pick", {kOther, notice("d1", 2, 7), pick_line("d1", 2, 7)}, ContinuedDraft{"d1", ""}},
      {"a pick first", {pick_line("d1", 1, 5)}, ContinuedDraft{"d1", ""}},
      {"a pick of the first pack's first pick", {pick_line("d1", 1, 1)}, ContinuedDraft{"d1", ""}},
      {"a bot draft names its event", {quick_pack("QuickDraft_DSK_1", 4)},
       ContinuedDraft{"QuickDraft_DSK_1", "QuickDraft_DSK_1"}},
      {"a join of another event first does not start a draft", {kSealed, notice("d1", 1, 3)}, ContinuedDraft{"d1", ""}},
      {"a draft join first", {kJoin, notice("d1", 1, 3)}, std::nullopt},
      {"the first pack first", {notice("d1", 1, 1), notice("d1", 1, 2)}, std::nullopt},
      {"a pack that names no draft", {R"(Draft.Notify {"SelfPick":3,"SelfPack":1,"PackCards":"1"})"}, std::nullopt},
      {"no draft lines", {kOther, kOther}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(draft_continued_in_text(text_of(c.lines)), c.expected) << c.name;
  // A last line without its line feed is still being written.
  EXPECT_EQ(draft_continued_in_text(notice("d1", 2, 2)), std::nullopt);
}

// Which lines of the previous log are read: only its last draft, and only when it is the
// draft the log continues.
TEST(EarlierDraftLines, OnlyTheSameDraftWhenItIsTheLast) {
  const ContinuedDraft d1{"d1", ""};
  struct Case {
    std::string name;
    std::vector<std::string> previous;
    ContinuedDraft draft;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"the draft from its join, without other lines",
       {kOther, kJoin, notice("d1", 1, 1), kOther, pick_line("d1", 1, 1), notice("d1", 1, 2)},
       d1,
       {kJoin, notice("d1", 1, 1), pick_line("d1", 1, 1), notice("d1", 1, 2)}},
      {"an earlier draft of another id is left out",
       {kJoin, notice("d0", 1, 1), pick_line("d0", 1, 1), kJoin, notice("d1", 1, 1), pick_line("d1", 1, 1)},
       d1,
       {kJoin, notice("d1", 1, 1), pick_line("d1", 1, 1)}},
      {"the last draft there is another one", {kJoin, notice("d1", 1, 1), kJoin, notice("d2", 1, 1)}, d1, {}},
      {"the same id under another event", {kQuickJoin, quick_pack("QuickDraft_DSK_1", 0)},
       ContinuedDraft{"QuickDraft_DSK_1", "QuickDraft_DSK_2"}, {}},
      {"a bot draft by its event", {kQuickJoin, quick_pack("QuickDraft_DSK_1", 0), quick_pack("QuickDraft_DSK_1", 1)},
       ContinuedDraft{"QuickDraft_DSK_1", "QuickDraft_DSK_1"},
       {kQuickJoin, quick_pack("QuickDraft_DSK_1", 0), quick_pack("QuickDraft_DSK_1", 1)}},
      {"a join of another event just before is not the draft's",
       {kSealed, notice("d1", 1, 1)}, d1, {notice("d1", 1, 1)}},
      {"a join before another draft's lines is not the draft's",
       {kJoin, notice("d0", 1, 1), notice("d1", 1, 4)}, d1, {notice("d1", 1, 4)}},
      {"a draft resumed after another one keeps all its lines",
       {kJoin, notice("d1", 1, 1), kQuickJoin, quick_pack("QuickDraft_DSK_1", 0), notice("d1", 1, 2)},
       d1,
       {kJoin, notice("d1", 1, 1), notice("d1", 1, 2)}},
      {"no draft there", {kOther}, d1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(earlier_draft_lines(text_of(c.previous), c.draft), c.expected) << c.name;
  // The previous log's last line counts without its line feed: the game has left it.
  EXPECT_EQ(earlier_draft_lines(notice("d1", 1, 1), d1), std::vector<std::string>{notice("d1", 1, 1)});
}

TEST(PreviousLogPath, BesideTheLog) {
  EXPECT_EQ(previous_log_path("/a/b/Player.log"), std::filesystem::path("/a/b/Player-prev.log"));
  EXPECT_EQ(previous_log_path("Player.log"), std::filesystem::path("Player-prev.log"));
}

// The recorded draft cut by a restart: the earlier picks come from the previous log's
// file, read from its end; a missing file or another draft there gives nothing.
TEST(EarlierDraftLines, FromTheFilesOfARestartedGame) {
  const std::string draft = testing::read_test_file("premier-draft.log");
  const std::string join = testing::read_test_file("dsk-event-join.log");
  const size_t cut = draft.find(R"("SelfPick":7,"SelfPack":2)");
  const size_t cut_line = draft.rfind('\n', cut) + 1;
  quor::testing::TempDir dir;
  std::string filler;  // 40 MiB of other lines first: only the last 32 MiB are read
  for (int i = 0; i < 40 * 1024; ++i) filler += std::string(1023, 'x') + "\n";
  const auto previous = dir.write("Player-prev.log", filler + join + draft.substr(0, cut_line));
  const auto current = dir.write("Player.log", "[UnityCrossThreadLogger]start\n" + draft.substr(cut_line));

  const int fd = ::open(current.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::optional<ContinuedDraft> continued = draft_continued_in_log(fd);
  ::close(fd);
  ASSERT_EQ(continued, (ContinuedDraft{"22d4d8a4-7965-4a5c-8707-9b43274d7272", ""}));
  const std::vector<std::string> lines = earlier_draft_lines_in_file(previous_log_path(current), *continued);
  ASSERT_EQ(lines.size(), 1u + 20 * 3) << "the join, and twenty packs noticed twice and picked";
  EXPECT_NE(lines.front().find("EventJoin"), std::string::npos);

  EXPECT_TRUE(earlier_draft_lines_in_file(dir / "missing.log", *continued).empty());
  EXPECT_TRUE(earlier_draft_lines_in_file(previous, ContinuedDraft{"another", ""}).empty());
}

}  // namespace
}  // namespace quor::log

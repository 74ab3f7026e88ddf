#include "log/replay_offset.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quor::log {
namespace {

constexpr uint64_t kMiB = 1 << 20;
const std::string kGameStart = "[UnityCrossThreadLogger]{\"stateType\":\"MatchGameRoomStateType_Playing\"}\n";
const std::string kDeck = "{\"deckMessage\":{\"deckCards\":[1,2]}}\n";

class ReplayOffsetTest : public ::testing::Test {
 protected:
  ReplayStart start_of(const std::string& contents) {
    auto path = dir_.write("Player.log", contents);
    return log_replay_offset(path, contents.size());
  }

  // A file of `size` bytes, zero everywhere (sparse) except `text` at `at`.
  std::filesystem::path sparse_file(uint64_t size, uint64_t at, const std::string& text) {
    auto path = dir_ / "big.log";
    { std::ofstream create(path, std::ios::binary); }
    std::filesystem::resize_file(path, size);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return path;
  }

  quor::testing::TempDir dir_;
};

TEST_F(ReplayOffsetTest, WithoutAGameStartReplaysTheLastMegabyte) {
  struct Case {
    uint64_t size;
    ReplayStart expected;
  };
  const Case cases[] = {
      {100, {0, false}},
      {kMiB, {0, false}},
      {kMiB + 1, {1, true}},
      {5 * kMiB, {4 * kMiB, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(start_of(std::string(c.size, 'x')), c.expected) << c.size;
  }
}

// A last megabyte that begins inside a draft reaches back to that draft's join line; a
// tail that starts a draft, a join of another event or a join of another draft's event
// leave it as it is.
TEST_F(ReplayOffsetTest, ATailInsideADraftReachesBackToItsJoin) {
  const std::string join =
      R"([UnityCrossThreadLogger]==> EventJoin {"id":"1","request":"{\"EventName\":\"PremierDraft_DSK_20260721\"}"})" "\n";
  const std::string sealed =
      R"([UnityCrossThreadLogger]==> EventJoin {"id":"2","request":"{\"EventName\":\"Sealed_DSK_20260721\"}"})" "\n";
  const std::string quick_join =
      R"([UnityCrossThreadLogger]==> Event_Join {"id":"3","request":"{\"EventName\":\"QuickDraft_DSK_1\"}"})" "\n";
  auto notice = [](int pick) {
    return R"([UnityCrossThreadLogger]Draft.Notify {"draftId":"d1","SelfPick":)" + std::to_string(pick) +
           R"(,"SelfPack":1,"PackCards":"1,2,3"})" "\n";
  };
  const std::string quick_pack =
      R"({"Payload":"{\"EventName\":\"QuickDraft_DSK_1\",\"PackNumber\":0,\"PickNumber\":5,\"DraftPack\":[\"1\"]}"})" "\n";
  const std::string filler(3 * kMiB / 2, 'x');  // no line feed: one long line of other text
  // The last megabyte begins inside a line of other text; the draft line comes next.
  auto tail_with = [](const std::string& line) {
    return std::string(kMiB / 2, 'y') + "\n" + line + std::string(kMiB / 2, 'y') + "\n";
  };
  const std::string joined_tail = tail_with(notice(6));
  struct Case {
    std::string name;
    std::string before;  // ends where the extension would start
    std::string tail;    // after `before` and the filler
    bool reaches_back;
  };
  const std::vector<Case> cases = {
      {"a premier draft's join", join + notice(1), joined_tail, true},
      {"the older join spelling", quick_join, tail_with(quick_pack), true},
      {"a join of an event that is no draft", join + sealed, joined_tail, false},
      {"a join of another draft event than the tail's", quick_join,
       tail_with(R"({"Payload":"{\"EventName\":\"QuickDraft_OTHER_1\",\"PackNumber\":0,\"PickNumber\":5,\"DraftPack\":[\"1\"]}"})" "\n"),
       false},
      {"a tail that starts its own draft", join, tail_with(notice(1)), false},
  };
  for (const Case& c : cases) {
    const std::string log = "first line\n" + c.before + filler + c.tail;
    const ReplayStart start = start_of(log);
    const uint64_t join_at = c.before.empty() ? 0 : log.find(c.before.substr(0, c.before.find('\n') + 1));
    if (c.reaches_back) {
      EXPECT_EQ(start, (ReplayStart{join_at, false})) << c.name;
    } else {
      EXPECT_EQ(start, (ReplayStart{log.size() - kMiB, true})) << c.name;
    }
  }
  // No join in the log: the draft began at its top or in an earlier log; it is read whole.
  EXPECT_EQ(start_of("first line\n" + notice(1) + filler + joined_tail), (ReplayStart{0, false}));
  // Past the window that is not done: the last megabyte only.
  const std::string tail = notice(1) + joined_tail;
  const auto big = sparse_file(40 * kMiB, 40 * kMiB - tail.size(), tail);
  EXPECT_EQ(log_replay_offset(big, 40 * kMiB), (ReplayStart{39 * kMiB, true}));
}

TEST_F(ReplayOffsetTest, StartsAtTheDeckLineBeforeTheLastGameStart) {
  std::string log = "first line\n" + kDeck + "old game\n" + kGameStart + "moves\n";
  size_t second_deck = log.size();
  log += kDeck + "between\n" + kGameStart + "more moves\n" + kDeck;
  EXPECT_EQ(start_of(log), (ReplayStart{second_deck, false}));

  std::string no_deck = std::string("a line\n") + "another\n" + kGameStart;
  EXPECT_EQ(start_of(no_deck), (ReplayStart{15, false}));
}

TEST_F(ReplayOffsetTest, DeckLineMustBeginWithin256KiB) {
  for (uint64_t extra : {0u, 1u}) {
    std::string log = kDeck + std::string(262144 - kDeck.size() - 1 + extra, 'x') + "\n" + kGameStart;
    uint64_t game_line = 262144 + extra;
    EXPECT_EQ(start_of(log), (ReplayStart{extra == 0 ? 0 : game_line, false})) << extra;
  }
}

TEST_F(ReplayOffsetTest, OnlyQuotedDeckMarkersOnEarlierLinesCount) {
  // On the game-start line itself, before or after the marker.
  std::string same_line = "intro\n{\"deckCards\":[1],\"stateType\":\"MatchGameRoomStateType_Playing\",\"x\":\"deckCards\"}\n";
  EXPECT_EQ(start_of(same_line), (ReplayStart{6, false}));
  std::string unquoted = "intro line\ndeckCards: 1,2\n" + kGameStart;
  EXPECT_EQ(start_of(unquoted), (ReplayStart{26, false}));
}

TEST_F(ReplayOffsetTest, GameStartNearTheWindowStart) {
  // Within the first 10 bytes: no deck line is sought.
  EXPECT_EQ(start_of("abc\nMatchGameRoomStateType_Playing\n"), (ReplayStart{4, false}));
  EXPECT_EQ(start_of("MatchGameRoomStateType_Playing"), (ReplayStart{0, false}));
}

TEST_F(ReplayOffsetTest, WindowIsTheLast32MiB) {
  // No line feed before the marker inside the window: start at the window start.
  uint64_t size = 40 * kMiB;
  auto path = sparse_file(size, size - 1000, "MatchGameRoomStateType_Playing");
  EXPECT_EQ(log_replay_offset(path, size), (ReplayStart{8 * kMiB, false}));

  // A game start only before the window: the fallback.
  uint64_t large = 100 * kMiB;
  auto old_start = sparse_file(large, 10 * kMiB, "\n" + kGameStart);
  EXPECT_EQ(log_replay_offset(old_start, large), (ReplayStart{large - kMiB, true}));
}

// The log is searched backwards a megabyte at a time: a marker or a line feed on
// either side of a megabyte's edge, counted from the end, is found all the same.
TEST_F(ReplayOffsetTest, MarkersAcrossTheSearchedPiecesAreFound) {
  const std::string marker = "MatchGameRoomStateType_Playing";
  struct Case {
    std::string name;
    int64_t game_marker_from_edge;  // where the game marker starts, against the edge
    int64_t deck_from_game;         // bytes from the deck line's start to the game line's
  };
  const Case cases[] = {
      {"game marker across the edge", -5, 1000},
      {"game marker ends at the edge", -static_cast<int64_t>(marker.size()), 1000},
      {"game marker starts at the edge", 0, 1000},
      {"game line's feed just before the edge", 1, 1000},
      {"deck line across the edge", 2000, 2010},
      {"deck line 256 KiB back", 300000, 262144},
      {"deck line one byte further", 300000, 262145},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t size = 3 * kMiB;
    const uint64_t edge = size - kMiB;
    // Line feeds every 100 bytes; the game line starts right before its marker.
    std::string log(size, 'x');
    for (size_t at = 99; at < log.size(); at += 100) log[at] = '\n';
    const uint64_t game_marker = edge + c.game_marker_from_edge;
    const uint64_t game_line = game_marker - 1;
    log[game_line - 1] = '\n';
    log.replace(game_line, 1 + marker.size(), "{" + marker);
    const uint64_t deck_line = game_line - c.deck_from_game;
    log[deck_line - 1] = '\n';
    log.replace(deck_line, kDeck.size() - 1, kDeck.substr(0, kDeck.size() - 1));
    for (uint64_t at = deck_line + kDeck.size() - 1; at < game_line - 1; ++at) {
      if (log[at] == '\n') log[at] = 'y';  // the deck line runs up to the game line
    }
    const uint64_t expected = game_line - deck_line <= 262144 ? deck_line : game_line;
    EXPECT_EQ(start_of(log), (ReplayStart{expected, false}));
  }
}

TEST_F(ReplayOffsetTest, ErrorsGiveTheFallback) {
  EXPECT_EQ(log_replay_offset(dir_ / "missing.log", 3 * kMiB), (ReplayStart{2 * kMiB, true}));
  EXPECT_EQ(start_of("MatchGameRoomState"), (ReplayStart{0, false}));
  // Bytes written after the caller read the size are read as well.
  std::string log = "x\n" + kGameStart;
  auto path = dir_.write("grown.log", log);
  EXPECT_EQ(log_replay_offset(path, 1), (ReplayStart{2, false}));
}

// The watcher hands over the log it opened and checked; whatever is put at the path
// afterwards (another file, a pipe no one writes to) is never opened or read.
TEST_F(ReplayOffsetTest, ReadsOnlyTheDescriptorItIsGiven) {
  const std::string log = "x\n" + kDeck + kGameStart;
  auto path = dir_.write("Player.log", log);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Case {
    std::string name;
    std::function<void()> swap;
  };
  const Case cases[] = {
      {"another log", [&] { std::filesystem::rename(dir_.write("other.log", std::string(3 * kMiB, 'y')), path); }},
      {"a pipe", [&] {
         std::filesystem::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.swap();
    EXPECT_EQ(log_replay_offset(fd, log.size()), (ReplayStart{2, false}));
  }
  ::close(fd);
  // By path, a pipe is refused without waiting for a writer.
  EXPECT_EQ(log_replay_offset(path, 3 * kMiB), (ReplayStart{2 * kMiB, true}));
  EXPECT_EQ(log_replay_offset(-1, 3 * kMiB), (ReplayStart{2 * kMiB, true}));
  EXPECT_EQ(log_replay_offset(dir_.path(), 3 * kMiB), (ReplayStart{2 * kMiB, true}));  // a folder
}

}  // namespace
}  // namespace quor::log

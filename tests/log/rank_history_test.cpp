#include "log/rank_history.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

#include "support/temp_dir.h"

namespace quor::log {
namespace {

RankUpdate update(uint32_t constructed_step, uint32_t limited_step) {
  return RankUpdate{RankRecord{91, "Platinum", 4, constructed_step, 61, 52, 0},
                    RankRecord{91, "Gold", 2, limited_step, 10, 4, 1}};
}

class RankHistoryTest : public ::testing::Test {
 protected:
  RankHistory load() { return load_rank_history(dir_.path()); }
  std::string file_text() const { return quor::testing::TempDir::read(dir_ / "ranks.json"); }

  quor::testing::TempDir dir_;
};

TEST_F(RankHistoryTest, RecordsEachStateOnce) {
  RankHistory history = load();
  EXPECT_TRUE(record_rank_point(history, update(3, 1), 1000));
  EXPECT_EQ(history.points.size(), 2u);
  const std::string expected_start = R"([
  {
    "captured_at_ms": 1000,
    "mode": "Constructed",
    "season_ordinal": 91,
    "class": "Platinum",
    "level": 4,
    "step": 3,
    "wins": 61,
    "losses": 52,
    "draws": 0
  },
  {
    "captured_at_ms": 1000,
    "mode": "Limited",)";
  std::string text = file_text();
  EXPECT_TRUE(text.starts_with(expected_start)) << text;
  EXPECT_TRUE(text.ends_with("\n  }\n]")) << text;

  // The same line again (replayed): nothing added, nothing written.
  std::filesystem::remove(dir_ / "ranks.json");
  EXPECT_FALSE(record_rank_point(history, update(3, 1), 2000));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ranks.json"));

  // Only the limited rank changed: one point.
  EXPECT_TRUE(record_rank_point(history, update(3, 2), 3000));
  ASSERT_EQ(history.points.size(), 3u);
  EXPECT_EQ(history.points.back().mode, "Limited");
  EXPECT_EQ(history.points.back().step, 2u);

  // A state seen long ago is not added again, even after other states.
  EXPECT_FALSE(record_rank_point(history, update(3, 1), 4000));
  EXPECT_EQ(load().points, history.points);
}

TEST_F(RankHistoryTest, KeepsTheNewest5000OldestFirst) {
  RankHistory history = load();
  record_rank_point(history, update(1, 1), 500);
  record_rank_point(history, update(2, 2), 0);  // before any timestamp: sorts first
  EXPECT_EQ(history.points.front().captured_at_ms, 0u);
  EXPECT_EQ(history.points[1].captured_at_ms, 0u);
  EXPECT_EQ(history.points[1].mode, "Limited");  // equal times keep their order


  // A full file, written out of order: read oldest first.
  std::deque<RankPoint> full;
  for (uint32_t i = 0; i < kMaxRankPoints; ++i) full.push_back(RankPoint{1000 + i, "Limited", 90, "Gold", 1, i, 0, 0, 0});
  std::swap(full.front(), full.back());
  dir_.write("ranks.json", write_rank_points(full));
  history = load();
  ASSERT_EQ(history.points.size(), kMaxRankPoints);
  EXPECT_EQ(history.points.front().captured_at_ms, 1000u);
  RankUpdate only_new = update(7, 0);
  only_new.limited = RankRecord{90, "Gold", 1, 0, 0, 0, 0};  // the oldest point's state: not added again
  EXPECT_TRUE(record_rank_point(history, only_new, 999999));
  EXPECT_EQ(history.points.size(), kMaxRankPoints);
  EXPECT_EQ(history.points.back().captured_at_ms, 999999u);
  EXPECT_EQ(history.points.front().captured_at_ms, 1001u);
  EXPECT_EQ(read_rank_points(file_text())->size(), kMaxRankPoints);

  // That state, now dropped from the list, is recorded again when it comes back.
  EXPECT_TRUE(record_rank_point(history, only_new, 1000000));
  EXPECT_EQ(history.points.back().mode, "Limited");
  EXPECT_EQ(history.points.back().step, 0u);
}

// Every rank point rewrote the whole file under the data lock: with 5,000 points one
// rank line held it 102 ms. With a writer the caller only hands over the new points; the
// writer's thread keeps its own copy, a burst of rank lines is written once, and its end
// writes what still waits.
TEST_F(RankHistoryTest, AWriterSavesAwayFromTheCallerAndABurstWritesOnce) {
  std::deque<RankPoint> full;
  for (uint32_t i = 0; i < kMaxRankPoints; ++i) full.push_back(RankPoint{10 + i, "Limited", 90, "Gold", 1, i, 0, 0, 0});
  dir_.write("ranks.json", write_rank_points(full));
  RankHistory history = load();
  std::mutex gate;
  std::unique_lock shut(gate);
  int writes = 0;
  history.writer = std::make_unique<HistoryWriter>([&] {
    std::lock_guard passed(gate);
    ++writes;
  });
  EXPECT_TRUE(record_rank_point(history, update(1, 1), 100000));
  EXPECT_TRUE(record_rank_point(history, update(2, 1), 50));  // out of time order
  EXPECT_TRUE(record_rank_point(history, update(3, 2), 300000));
  EXPECT_EQ(read_rank_points(file_text())->size(), kMaxRankPoints);
  EXPECT_EQ(read_rank_points(file_text())->back().captured_at_ms, 10u + kMaxRankPoints - 1);  // not written yet
  shut.unlock();
  history.writer->flush();
  EXPECT_LE(writes, 2);
  auto read = read_rank_points(file_text());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(std::deque<RankPoint>(read->begin(), read->end()), history.points);
  EXPECT_EQ(history.points.back().step, 2u);

  EXPECT_TRUE(record_rank_point(history, update(4, 2), 400000));
  history.writer.reset();
  EXPECT_EQ(file_text(), write_rank_points(history.points));
}

// A save waiting in the writer refers to the history's file where it stands: a history
// moved (or moved over) while saves wait still ends with every point in its file.
TEST_F(RankHistoryTest, MovingAHistoryWithAWriterLosesNoSave) {
  for (uint32_t round = 0; round < 20; ++round) {
    std::filesystem::remove(dir_ / "ranks.json");
    RankHistory history = load();
    history.writer = std::make_unique<HistoryWriter>();
    EXPECT_TRUE(record_rank_point(history, update(1, 100 * round + 1), 1000));
    RankHistory moved = std::move(history);
    EXPECT_TRUE(record_rank_point(moved, update(2, 100 * round + 2), 2000));
    RankHistory over;
    over = std::move(moved);  // the last save may still wait here
    over.writer.reset();
    auto read = read_rank_points(file_text());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(std::deque<RankPoint>(read->begin(), read->end()), over.points);
    EXPECT_EQ(over.points.size(), 4u);
  }
}

TEST_F(RankHistoryTest, ReadsOnlyWellFormedFiles) {
  const std::string point =
      R"("captured_at_ms":5,"mode":"Limited","season_ordinal":91,"class":"Gold","level":2,"step":3,"wins":1,"losses":0,"draws":0)";
  auto read = read_rank_points("[{" + point + R"(,"note":"ignored"}])");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->at(0), (RankPoint{5, "Limited", 91, "Gold", 2, 3, 1, 0, 0}));

  const std::string bad[] = {
      "[{" + point.substr(0, point.find(R"(,"draws")")) + "}]",  // no draws
      "[{" + point + R"(,"step":4}])",
      "[{" + point + R"(,"x":1,"x":1}])",
      "[{" + std::string(point).replace(point.find(R"("Gold")"), 6, "null") + "}]",
      "[{" + std::string(point).replace(point.find("91"), 2, "4294967296") + "}]",
      "[{" + std::string(point).replace(point.find(":2,"), 3, ":2.0,") + "}]",
      "[[5,\"Limited\",91,\"Gold\",2,3,1,0,0]]",
      "[{" + point + "}]]",
      "[{\"mode\":\"\xff\"}]",
  };
  for (const std::string& text : bad) EXPECT_FALSE(read_rank_points(text)) << text;
}

TEST_F(RankHistoryTest, UnreadableFileIsMovedAsideNotOverwritten) {
  const std::string damaged = "[{\"captured_at_ms\":1,\"mode\":\"Limited\"}]";
  dir_.write("ranks.json", damaged);
  RankHistory history = load();
  EXPECT_TRUE(history.points.empty());
  EXPECT_TRUE(record_rank_point(history, update(1, 1), 10));

  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    if (!entry.path().filename().string().starts_with("ranks.json.unreadable-")) continue;
    ++aside;
    EXPECT_EQ(quor::testing::TempDir::read(entry.path()), damaged);
  }
  EXPECT_EQ(aside, 1);
  EXPECT_EQ(load().points.size(), 2u);
}

}  // namespace
}  // namespace quor::log

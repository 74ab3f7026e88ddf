#include "log/history_records.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "util/json_document.h"
#include "util/json_record_write.h"

namespace quor::log {
namespace {

// Reads `text` back by the same field table it was written with.
template <class T>
T read_back(const std::string& text) {
  auto document = util::json::parse(text);
  EXPECT_TRUE(document) << text;
  auto read = util::json::read<T>(document->root());
  EXPECT_TRUE(read) << (read ? "" : read.error()) << "\n" << text;
  return read ? *read : T{};
}

const MatchRecord kMatch{"m-1", 1700000000123, "Me \"quoted\"", "Them\\", "Deck \xc3\xa9", "QuickDraft_BLB_20240801",
                         "Limited", "Quick Draft", true, 2, 1, "Game\nConceded"};
const RankPoint kRank{4102444800000, "Limited", 91, "Mythic", 0, 0, 4294967295u, 3, 1};

// One field table per record serves the reader and the writer: every record kind
// written and read back is the same record, and the files keep their pretty form.
TEST(HistoryRecords, EveryKindReadsBackWhatWasWritten) {
  EXPECT_EQ(read_back<MatchRecord>(util::json::dump_compact(util::json::record_text_form(kMatch))), kMatch);
  EXPECT_EQ(read_back<RankPoint>(util::json::dump_compact(util::json::record_text_form(kRank))), kRank);

  const std::vector<MatchRecord> records = {kMatch, MatchRecord{"m-0", 5, "", "", "Unknown deck", "", "", "", false, 0,
                                                                 0, ""}};
  EXPECT_EQ(*read_match_records(write_match_records(records)), records);
  const std::deque<RankPoint> points = {kRank, RankPoint{}};
  auto read_points = read_rank_points(write_rank_points(points));
  ASSERT_TRUE(read_points);
  EXPECT_EQ(std::deque<RankPoint>(read_points->begin(), read_points->end()), points);

  MatchHistoryReply reply = get_match_history(records, points);
  ASSERT_EQ(reply.runs.size(), 1u);
  reply.win_rate = 100.0f / 3.0f;  // a float that needs all its digits
  EXPECT_EQ(read_back<MatchHistoryReply>(write_match_history_reply(reply)), reply);
  EXPECT_EQ(read_back<RunSummary>(util::json::dump_compact(util::json::record_text_form(reply.runs[0]))), reply.runs[0]);

  // The file form: two-space indentation, keys in table order, no final line feed.
  EXPECT_EQ(write_rank_points({kRank}), R"([
  {
    "captured_at_ms": 4102444800000,
    "mode": "Limited",
    "season_ordinal": 91,
    "class": "Mythic",
    "level": 0,
    "step": 0,
    "wins": 4294967295,
    "losses": 3,
    "draws": 1
  }
])");
}

}  // namespace
}  // namespace quor::log

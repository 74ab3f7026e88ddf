#include "log/match_history_reply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace quor::log {
namespace {

constexpr uint64_t kDay = 86'400'000;

MatchRecord match(std::string event_id, std::string deck, uint64_t at, bool won, std::string queue_kind = "") {
  return MatchRecord{"m" + std::to_string(at) + event_id, at, "Me", "Them", std::move(deck), std::move(event_id),
                     "Limited", std::move(queue_kind), won, won ? 2u : 1u, won ? 0u : 2u, "Game"};
}

std::vector<uint32_t> run_sizes(const MatchHistoryReply& reply) {
  std::vector<uint32_t> sizes;
  for (const RunSummary& run : reply.runs) sizes.push_back(run.matches);
  return sizes;
}

TEST(MatchHistoryReply, EmptyHistoryStillListsRanks) {
  std::vector<RankPoint> ranks = {RankPoint{1, "Limited", 91, "Gold", 1, 2, 3, 4, 5}};
  MatchHistoryReply reply = get_match_history({}, std::deque<RankPoint>(ranks.begin(), ranks.end()));
  EXPECT_EQ(reply, (MatchHistoryReply{0, 0, 0, 0.0f, {}, {}, ranks}));
  EXPECT_EQ(write_match_history_reply(reply),
            R"({"matches":0,"wins":0,"losses":0,"win_rate":0.0,"records":[],"runs":[],"ranks":[{"captured_at_ms":1,"mode":"Limited","season_ordinal":91,"class":"Gold","level":1,"step":2,"wins":3,"losses":4,"draws":5}]})");
}

TEST(MatchHistoryReply, TotalsUse32BitArithmetic) {
  std::vector<MatchRecord> records = {match("Ladder", "D", 3, true), match("Play", "D", 2, false),
                                      match("Ladder", "D", 1, false)};
  MatchHistoryReply reply = get_match_history(records, {});
  EXPECT_EQ(reply.matches, 3u);
  EXPECT_EQ(reply.wins, 1u);
  EXPECT_EQ(reply.losses, 2u);
  EXPECT_EQ(reply.win_rate, 33.333336f);  // 1/3 then times 100, in floats
  EXPECT_TRUE(reply.runs.empty());  // ranked and play matches form no runs
  EXPECT_EQ(reply.records, records);
  std::string text = write_match_history_reply(reply);
  EXPECT_TRUE(text.starts_with(R"({"matches":3,"wins":1,"losses":2,"win_rate":33.333336,"records":[{"id":"m3Ladder",)"))
      << text;
}

TEST(MatchHistoryReply, OneWonDraftMatchIsOneRun) {
  MatchHistoryReply reply = get_match_history(std::vector{match("QuickDraft_ABC", "D", 500, true)}, {});
  ASSERT_EQ(reply.runs.size(), 1u);
  EXPECT_EQ(reply.runs[0], (RunSummary{"QuickDraft_ABC", "Quick Draft", "D", 500, 500, 1, 1, 0, 2, 0, 100.0f}));
  EXPECT_NE(write_match_history_reply(reply).find(R"("games_lost":0,"win_rate":100.0}])"), std::string::npos);
}

TEST(MatchHistoryReply, RunsFollowEventDeckAndTime) {
  struct Case {
    std::string name;
    std::vector<MatchRecord> records;  // newest first, as the Engine holds them
    std::vector<uint32_t> run_sizes;   // latest run first
  };
  const Case cases[] = {
      {"24 hours apart to the millisecond",
       {match("PremierDraft_A", "D", 1 + kDay, true), match("PremierDraft_A", "D", 1, false)},
       {2}},
      {"one millisecond more",
       {match("PremierDraft_A", "D", 2 + kDay, true), match("PremierDraft_A", "D", 1, false)},
       {1, 1}},
      {"interleaved with a sealed event",
       {match("PremierDraft_A", "D", 40, true), match("Sealed_B", "S", 30, true), match("PremierDraft_A", "D", 20, true),
        match("Sealed_B", "S", 10, true)},
       {1, 1, 1, 1}},
      {"two decks of one event",
       {match("PremierDraft_A", "D2", 20, true), match("PremierDraft_A", "D1", 10, true)},
       {1, 1}},
      {"ranked matches in between do not break a run",
       {match("PremierDraft_A", "D", 30, true), match("Ladder", "D", 20, true), match("PremierDraft_A", "D", 10, true)},
       {2}},
      {"limited in any letter case", {match("SEALED_x", "D", 2, true), match("quickDRAFT", "D", 1, true)}, {1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(run_sizes(get_match_history(c.records, {})), c.run_sizes) << c.name;
}

TEST(MatchHistoryReply, RunTotalsAndQueueKinds) {
  std::vector<MatchRecord> records = {match("PremierDraft_A", "D", 30, false), match("PremierDraft_A", "D", 20, true),
                                      match("PremierDraft_A", "D", 10, true, "Custom Queue"),
                                      match("TradDraft_B", "T", 5, true)};
  MatchHistoryReply reply = get_match_history(records, {});
  ASSERT_EQ(reply.runs.size(), 2u);
  EXPECT_EQ(reply.runs[0], (RunSummary{"PremierDraft_A", "Custom Queue", "D", 10, 30, 3, 2, 1, 5, 2, 2.0f / 3.0f * 100.0f}));
  EXPECT_EQ(reply.runs[1].queue_kind, "Traditional Draft");  // classified when the record has none
}

// 5,000 records with the longest names made a 61 MB reply that stalled the overlay:
// the records and runs a reply carries are bounded in text, the newest first, while the
// totals count them all. Ordinary histories are carried whole.
TEST(MatchHistoryReply, CarriesABoundedAmountOfText) {
  struct Case {
    std::string name;
    std::string text;  // every name of every record
    bool whole;
  };
  const std::vector<Case> cases = {
      {"ordinary names", "Me", true},
      {"longest names of control characters", std::string(256, '\x01'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MatchRecord> records;
    for (uint64_t n = 0; n < 5000; ++n) {
      // Newest first, each its own run (a new deck each time).
      records.push_back(MatchRecord{c.text + std::to_string(n), 5000 - n, c.text, c.text, c.text + std::to_string(n),
                                    "Draft" + c.text, c.text, c.text, n % 2 == 0, 2, 1, c.text});
    }
    const MatchHistoryReply reply = get_match_history(records, {});
    EXPECT_EQ(reply.matches, 5000u);
    EXPECT_EQ(reply.wins, 2500u);
    if (c.whole) {
      EXPECT_EQ(reply.records, records);
      EXPECT_EQ(reply.runs.size(), 5000u);
    } else {
      ASSERT_FALSE(reply.records.empty());
      EXPECT_LT(reply.records.size(), 5000u);
      EXPECT_TRUE(std::equal(reply.records.begin(), reply.records.end(), records.begin()));
      EXPECT_LT(reply.runs.size(), 5000u);
      EXPECT_EQ(reply.runs.front().completed_at_ms, 5000u);
    }
    const std::string text = write_match_history_reply(reply);
    EXPECT_LE(text.size(), 2 * kMaxHistoryReplyListBytes + 1024);
  }
}

}  // namespace
}  // namespace quor::log

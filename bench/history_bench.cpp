// What a rank point costs the caller, who holds the data lock: with the file written on
// the writer's thread it should not grow with the history's length. And how long the
// dashboard's history request holds that lock.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

#include "log/match_history_reply.h"
#include "log/rank_history.h"
#include "support/temp_dir.h"

namespace {

using quor::log::RankPoint;

void BM_RankPointWithHistoryOf(benchmark::State& state) {
  quor::testing::TempDir dir;
  std::deque<RankPoint> points;
  for (int64_t i = 0; i < state.range(0); ++i) {
    points.push_back(RankPoint{static_cast<uint64_t>(i), "Limited", 90, "Gold", 1, static_cast<uint32_t>(i), 0, 0, 0});
  }
  dir.write("ranks.json", quor::log::write_rank_points(points));
  quor::log::RankHistory history = quor::log::load_rank_history(dir.path());
  history.writer = std::make_unique<quor::log::HistoryWriter>();
  uint32_t step = 0;
  uint64_t at = 1'000'000;
  for (auto _ : state) {
    ++step;
    const quor::log::RankRecord rank{91, "Platinum", 4, step, 61, 52, 0};
    benchmark::DoNotOptimize(quor::log::record_rank_point(history, {rank, rank}, ++at));
  }
  history.writer->flush();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RankPointWithHistoryOf)->Arg(10)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// A full history: 5,000 rank points and 5,000 matches, as a long-time player has.
struct FullHistory {
  std::vector<quor::log::MatchRecord> records;
  std::deque<RankPoint> ranks;
};

FullHistory full_history() {
  FullHistory history;
  for (uint32_t i = 0; i < 5000; ++i) {
    history.ranks.push_back(RankPoint{1000u + i, i % 2 ? "Limited" : "Constructed", 90, "Gold", 1, i % 6, i, 0, 0});
    quor::log::MatchRecord record;
    record.id = "match-" + std::to_string(i) + "-0123456789abcdef";
    record.event_id = i % 3 ? "PremierDraft_DSK_20240924" : "Ladder";
    record.deck_name = "Deck number " + std::to_string(i % 60);
    record.player_name = "Player#12345";
    record.opponent_name = "Opponent#67890";
    record.completed_at_ms = 1'700'000'000'000ull - i * 3'600'000ull;
    record.won = i % 3 != 1;
    history.records.push_back(std::move(record));
  }
  return history;
}

// What a history request held the data lock for until now: the whole reply, built and
// written while a rank line or a match end waits.
void BM_HistoryReplyBuiltWhole(benchmark::State& state) {
  const FullHistory history = full_history();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        quor::log::write_match_history_reply(quor::log::get_match_history(history.records, history.ranks)));
  }
}
BENCHMARK(BM_HistoryReplyBuiltWhole)->Unit(benchmark::kMillisecond);

// What it holds the lock for now: the two lists copied (when the kept reply is older).
void BM_HistoryReplyCopiesUnderTheLock(benchmark::State& state) {
  const FullHistory history = full_history();
  for (auto _ : state) {
    std::vector<quor::log::MatchRecord> records = history.records;
    std::deque<RankPoint> ranks = history.ranks;
    benchmark::DoNotOptimize(records.data());
    benchmark::DoNotOptimize(ranks.size());
  }
}
BENCHMARK(BM_HistoryReplyCopiesUnderTheLock)->Unit(benchmark::kMillisecond);

}  // namespace

// What a rank point costs the caller, who holds the data lock: with the file written on
// the writer's thread it should not grow with the history's length.
#include <benchmark/benchmark.h>

#include <deque>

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

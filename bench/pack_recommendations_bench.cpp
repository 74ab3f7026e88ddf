// One whole pick of the live advisor: a real 15-card LCI pack ranked for pools of 0, 14
// and 42 real LCI cards, with the rating view, the power catalog, the card notes, the
// deck-build evaluation and the verdict. A first, unmeasured pick lets the card layer
// try each card once against a loopback server that knows none; the measured picks
// then make no request at all.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "draft/advisor/advisor_fixture.h"
#include "measured_window.h"
#include "draft/advisor/pack_recommendations.h"
#include "log/draft_line.h"

namespace {

using quor::draft::advisor::AdvisorContext;
using quor::draft::advisor::build_pack_recommendations;
using quor::log::DraftLogEvent;

const std::vector<uint32_t> kPack = {87282, 87135, 87136, 87139, 87132, 87133, 87134, 87138,
                                     87140, 87142, 87144, 87146, 87149, 87155, 87159};

// 42 real LCI cards: commons and uncommons of every colour, a few repeated.
std::vector<uint32_t> lci_pool(std::size_t size) {
  const std::vector<uint32_t> cards = {87141, 87147, 87148, 87150, 87152, 87153, 87154, 87156, 87160, 87166,
                                       87167, 87173, 87176, 87180, 87183, 87194, 87201, 87208, 87231, 87310,
                                       87339, 87344, 87362, 87371, 87382, 87143, 87145, 87151, 87165, 87179};
  std::vector<uint32_t> pool;
  for (std::size_t i = 0; i < size; ++i) pool.push_back(cards[i % cards.size()]);
  return pool;
}

void BM_WholePick(benchmark::State& state) {
  quor::draft::advisor::testing::AdvisorWorld world;
  world.event_name = "PremierDraft_LCI_20231114";
  const std::vector<uint32_t> pool = lci_pool(static_cast<std::size_t>(state.range(0)));
  const DraftLogEvent event{DraftLogEvent::Pack{1, 3, "", kPack, "", std::nullopt}};
  auto pick = [&] {
    world.pool = pool;
    AdvisorContext context = world.context();
    return build_pack_recommendations(context, event);
  };
  if (!pick()) throw std::runtime_error("no view");
  world.finish_refreshes();
  const std::size_t requests = world.server().requests().size();
  QUOR_BENCH_WINDOW_START();
  for (auto _ : state) benchmark::DoNotOptimize(pick());
  QUOR_BENCH_WINDOW_END();
  if (world.server().requests().size() != requests) state.SkipWithError("a measured pick made a request");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WholePick)->Arg(0)->Arg(14)->Arg(42)->Unit(benchmark::kMillisecond);

}  // namespace

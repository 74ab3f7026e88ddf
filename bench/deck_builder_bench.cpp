// The deck builder: a drafted pool of 42 real LCI cards, with enough fixing that
// three-colour builds are tried too, turned into build cards and evaluated.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

#include "draft/advisor/build_records.h"
#include "draft/advisor/lci_pool_fixture.h"  // tests/draft/advisor
#include "draft/power/power_ratings.h"
#include "draft/ratings/pinned_catalog.h"
#include "measured_window.h"

namespace {

using namespace quor::draft::advisor;

// Ten white, ten blue, eight black, six red and four green spells in bundle order, two
// Captivating Caves and two Restless lands: 42 copies.
std::vector<uint32_t> lci_pool_ids(testing::LciCardCache& cache) {
  std::map<std::string, int> wanted = {{"W", 10}, {"U", 10}, {"B", 8}, {"R", 6}, {"G", 4}};
  std::vector<uint32_t> ids;
  for (const auto& card : testing::lci_bundle().cards) {
    if (card.colors.size() != 1 || card.faces.front().type_line.value_or("").find("Land") != std::string::npos) continue;
    int& left = wanted[card.colors.front()];
    if (left == 0) continue;
    --left;
    ids.push_back(cache.add(card));
  }
  uint32_t cave = cache.add(testing::lci_card("Captivating Cave"));
  ids.insert(ids.end(), {cave, cave, cache.add(testing::lci_card("Restless Anchorage")),
                         cache.add(testing::lci_card("Restless Reef"))});
  return ids;
}

struct PoolFixture {
  testing::LciCardCache cache;
  std::vector<uint32_t> pool = lci_pool_ids(cache);
  quor::draft::power::RatingSourceEntries catalog =
      quor::draft::ratings::catalog_rating_map(*quor::draft::power::power_ratings_for_set("LCI", "PremierDraft", pool, {}));
};

void BM_BuildPoolCardsAndEvaluate(benchmark::State& state) {
  PoolFixture fixture;
  const auto& facts = testing::lci_facts();
  for (auto _ : state) {
    PoolCards pool = build_pool_cards(fixture.pool, fixture.cache.db(), {}, facts, fixture.catalog);
    benchmark::DoNotOptimize(evaluate_deck_builds(pool, facts));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildPoolCardsAndEvaluate)->Unit(benchmark::kMicrosecond);

void BM_EvaluateDeckBuilds(benchmark::State& state) {
  PoolFixture fixture;
  const auto& facts = testing::lci_facts();
  PoolCards pool = build_pool_cards(fixture.pool, fixture.cache.db(), {}, facts, fixture.catalog);
  if (evaluate_deck_builds(pool, facts).build_options.empty()) state.SkipWithError("no build");
  QUOR_BENCH_WINDOW_START();
  for (auto _ : state) benchmark::DoNotOptimize(evaluate_deck_builds(pool, facts));
  QUOR_BENCH_WINDOW_END();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateDeckBuilds)->Unit(benchmark::kMicrosecond);

// The same evaluation on a later pick of the draft: the traits of the pool's facts were
// read by an earlier one and are kept.
void BM_EvaluateDeckBuildsKeptTraits(benchmark::State& state) {
  PoolFixture fixture;
  const auto& facts = testing::lci_facts();
  PoolCards pool = build_pool_cards(fixture.pool, fixture.cache.db(), {}, facts, fixture.catalog);
  DeckTraitsMemo traits;
  if (evaluate_deck_builds(pool, facts, &traits).build_options.empty()) state.SkipWithError("no build");
  QUOR_BENCH_WINDOW_START();
  for (auto _ : state) benchmark::DoNotOptimize(evaluate_deck_builds(pool, facts, &traits));
  QUOR_BENCH_WINDOW_END();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateDeckBuildsKeptTraits)->Unit(benchmark::kMicrosecond);

}  // namespace

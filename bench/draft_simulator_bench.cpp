// The practice draft on real LCI data: dealing 24 packs, and a whole draft of 45 picks.

#include <benchmark/benchmark.h>

#include <vector>

#include "draft/advisor/draft_simulator.h"
#include "draft/power/power_ratings.h"
#include "draft/ratings/rating_archives.h"
#include "draft/ratings/rating_reader.h"

namespace {

using namespace quor;
using namespace quor::draft;

const RatingMap& lci_ratings() {
  static const RatingMap ratings =
      ratings::map_ratings_by_card_id(ratings::parse_rating_list(ratings::builtin_lci_archive_text()).value());
  return ratings;
}

power::PowerCatalog lci_catalog() {
  power::PowerCatalog catalog;
  catalog.set = "LCI";
  catalog.format = "PremierDraft";
  catalog.catalog_revision = "bench";
  return catalog;
}

void BM_SimDeal(benchmark::State& state) {
  const power::PowerCatalog catalog = lci_catalog();
  uint64_t seed = 1;
  for (auto _ : state) {
    auto draft = advisor::sim_new_draft("LCI", "PremierDraft", seed++, lci_ratings(), catalog);
    benchmark::DoNotOptimize(draft->packs.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 360));  // cards dealt
}
BENCHMARK(BM_SimDeal)->Unit(benchmark::kMicrosecond);

// A whole practice draft with the set's power ratings and the LCI card attributes: the
// deal and 45 picks, each ranking the user's pack and the seven bots' packs.
void BM_SimWholeDraft(benchmark::State& state) {
  std::vector<uint32_t> ids;
  for (const auto& [id, rating] : lci_ratings()) ids.push_back(id);
  const power::PowerCatalog catalog = power::power_ratings_for_set("LCI", "PremierDraft", ids, {}).value();
  uint64_t seed = 1;
  for (auto _ : state) {
    advisor::SimDraftState draft = *advisor::sim_new_draft("LCI", "PremierDraft", seed++, lci_ratings(), catalog);
    while (!draft.done) {
      const uint32_t chosen = draft.current_pack.front();
      auto outcome = advisor::sim_make_pick(std::move(draft), chosen, lci_ratings(), {}, advisor::kDefaultRankWeights,
                                            catalog);
      draft = std::move(outcome->state);
    }
    benchmark::DoNotOptimize(draft.pool.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 45));  // picks
}
BENCHMARK(BM_SimWholeDraft)->Unit(benchmark::kMillisecond);

}  // namespace

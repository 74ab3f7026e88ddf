// The practice draft on real LCI data: dealing 24 packs, and one pick, which ranks the
// user's pack and the seven bots' packs.

#include <benchmark/benchmark.h>

#include <vector>

#include "draft/advisor/draft_simulator.h"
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

// Pick 20 of a draft: a pool of 19, packs of 10 or 11 cards at every seat.
void BM_SimPick(benchmark::State& state) {
  const power::PowerCatalog catalog = lci_catalog();
  advisor::SimDraftState draft = *advisor::sim_new_draft("LCI", "PremierDraft", 9, lci_ratings(), catalog);
  for (int pick = 0; pick < 19; ++pick) {
    draft = advisor::sim_make_pick(std::move(draft), draft.current_pack.front(), lci_ratings(), {},
                                   advisor::kDefaultRankWeights, catalog)
                ->state;
  }
  std::size_t cards_ranked = 0;
  for (const auto& pack : draft.open_packs) cards_ranked += pack.size();
  for (auto _ : state) {
    auto outcome = advisor::sim_make_pick(draft, draft.current_pack.front(), lci_ratings(), {},
                                          advisor::kDefaultRankWeights, catalog);
    benchmark::DoNotOptimize(outcome->ranked.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * cards_ranked));
}
BENCHMARK(BM_SimPick)->Unit(benchmark::kMicrosecond);

}  // namespace

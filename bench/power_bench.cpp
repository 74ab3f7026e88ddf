// Quor Power: scoring a whole set and building a set's power catalog.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "cards/card_facts.h"
#include "draft/power/intrinsic_scorer.h"
#include "draft/power/methodology.h"
#include "draft/power/power_ratings.h"
#include "draft/power/v2_bundle.h"

namespace {

using namespace quor::draft::power;

std::vector<uint32_t> lci_ids() {
  std::vector<uint32_t> ids;
  for (const auto& facts : quor::cards::load_lci_facts_bundle()->cards) ids.push_back(facts.arena_ids.front());
  return ids;
}

std::vector<uint32_t> id_range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> ids;
  for (uint32_t id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

// All 286 LCI cards through the scorer (facts parsed beforehand, as the program keeps them).
void BM_ScoreAllLciCards(benchmark::State& state) {
  const auto& bundle = quor::cards::load_lci_facts_bundle();
  const Methodology methodology = *load_embedded_methodology(embedded_methodology_text());
  for (auto _ : state) {
    for (const auto& facts : bundle->cards) benchmark::DoNotOptimize(score_intrinsic_power(facts, methodology));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bundle->cards.size()));
}
BENCHMARK(BM_ScoreAllLciCards)->Unit(benchmark::kMicrosecond);

void BM_LoadMethodology(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(load_embedded_methodology(embedded_methodology_text()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(embedded_methodology_text().size()));
}
BENCHMARK(BM_LoadMethodology)->Unit(benchmark::kMicrosecond);

// A whole set's catalog; the built-in bundles are parsed once, on first use, outside the loop.
void run_set(benchmark::State& state, const char* set, const std::vector<uint32_t>& ids) {
  const RatingSourceEntries observations;
  if (!power_ratings_for_set(set, "PremierDraft", ids, observations)) state.SkipWithError("catalog failed");
  for (auto _ : state) benchmark::DoNotOptimize(power_ratings_for_set(set, "PremierDraft", ids, observations));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

void BM_PowerRatingsLci(benchmark::State& state) { run_set(state, "LCI", lci_ids()); }

// LCI as the draft advisor asks for it: every card with an observation of its rating source.
void BM_PowerRatingsLciObserved(benchmark::State& state) {
  const std::vector<uint32_t> ids = lci_ids();
  RatingSourceEntries observations;
  for (uint32_t id : ids) observations[id] = {"17Lands LCI PremierDraft", "B", 55.0, false, true};
  for (auto _ : state) benchmark::DoNotOptimize(power_ratings_for_set("LCI", "PremierDraft", ids, observations));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

// The LCI facts path scoring every card on the call, as it does for facts other than the
// built-in ones (a copy of the built-in bundle stands in for them).
void BM_PowerRatingsLciScoredPerCall(benchmark::State& state) {
  const std::vector<uint32_t> ids = lci_ids();
  const quor::Result<quor::cards::FactsBundle> facts = quor::cards::load_lci_facts_bundle();
  const Methodology methodology = *load_embedded_methodology(embedded_methodology_text());
  const RatingSourceEntries observations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        detail::lci_facts_power_ratings(facts, "LCI", "PremierDraft", ids, observations, methodology));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}
void BM_PowerRatingsHob(benchmark::State& state) { run_set(state, "HOB", id_range(103368, 103572)); }
void BM_PowerRatingsFra(benchmark::State& state) { run_set(state, "FRA", id_range(106225, 106525)); }
BENCHMARK(BM_PowerRatingsLci)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PowerRatingsLciObserved)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PowerRatingsLciScoredPerCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PowerRatingsHob)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PowerRatingsFra)->Unit(benchmark::kMicrosecond);

}  // namespace

// Import of cards from the game's card database into a fresh card cache.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "cards/arena_card_db.h"
#include "cards/arena_db_fixture.h"
#include "cards/card_cache.h"
#include "support/temp_dir.h"

namespace {

using quor::cards::testing::GameCard;

constexpr int kCardCount = 20000;
constexpr uint32_t kFirstId = 70000;

// A game database of kCardCount cards with a mix of costs, colours and subtypes.
std::vector<GameCard> generated_cards() {
  const char* manas[] = {"o2oW", "o1oUoU", "oXoBoB", "o(R/G)o(R/G)", "o3", "", "o(W/U/P)oC", "o2o(2/B)"};
  const char* colors[] = {"1", "2", "3", "4,5", "", "", "1,2", "3"};
  std::vector<GameCard> cards;
  cards.reserve(kCardCount);
  for (int i = 0; i < kCardCount; ++i) {
    GameCard card = quor::cards::testing::game_card(kFirstId + i, "Card Number " + std::to_string(i),
                                                    i % 8 == 5 ? "Land" : "Creature", manas[i % 8], colors[i % 8],
                                                    1 + i % 5);
    if (i % 3 != 0) card.subtype1 = "Goblin Warrior";
    cards.push_back(std::move(card));
  }
  return cards;
}

void BM_ImportArenaCards(benchmark::State& state) {
  quor::testing::TempDir dir;
  const auto game_db = dir / "Raw_CardDatabase_bench.mtga";
  quor::cards::testing::write_game_db(game_db, generated_cards());
  std::vector<uint32_t> ids;
  for (int i = kCardCount - 1; i >= 0; --i) ids.push_back(kFirstId + i);

  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto cache_path = dir / ("cards-" + std::to_string(round++) + ".sqlite");
    auto opened = quor::cards::ensure_card_cache_schema(cache_path);
    if (!opened) {
      state.SkipWithError(opened.error().c_str());
      return;
    }
    std::optional<SQLite::Database> cache(std::move(*opened));
    state.ResumeTiming();
    auto written = quor::cards::import_arena_cards(*cache, game_db, ids);
    if (!written || *written != kCardCount) {
      state.SkipWithError(written ? "not every card was written" : written.error().c_str());
      return;
    }
    state.PauseTiming();
    cache.reset();
    std::filesystem::remove(cache_path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCardCount);
}
BENCHMARK(BM_ImportArenaCards)->Unit(benchmark::kMillisecond);

}  // namespace

// Ranking one live LCI pack: a real 15-card pack against a real 30-card pool, with the
// archive ratings, the set's power ratings, the LCI card attributes and 40 seen colours,
// explanations and set notes included, as the advisor does on every pack line.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "draft/advisor/lci_notes.h"
#include "draft/advisor/pack_ranking.h"
#include "draft/power/power_ratings.h"
#include "draft/ratings/pinned_catalog.h"
#include "draft/ratings/rating_archives.h"
#include "draft/ratings/rating_reader.h"

namespace {

using namespace quor;
using namespace quor::draft;

std::vector<uint32_t> ids_of_color(const RatingMap& ratings, const std::string& color, std::size_t count) {
  std::vector<uint32_t> ids;
  for (const auto& [id, rating] : ratings) {
    if (rating.color == color) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  ids.resize(std::min(ids.size(), count));
  return ids;
}

void BM_RankLciPack(benchmark::State& state) {
  const RatingMap ratings =
      ratings::map_ratings_by_card_id(ratings::parse_rating_list(ratings::builtin_lci_archive_text()).value());
  std::vector<uint32_t> all_ids;
  for (const auto& [id, rating] : ratings) all_ids.push_back(id);

  advisor::RankContext context;
  context.set_code = "LCI";
  context.power_ratings =
      ratings::catalog_rating_map(power::power_ratings_for_set("LCI", "PremierDraft", all_ids, {}).value());
  context.card_attrs = advisor::lci_card_attrs();

  // A blue-black pool of 30 picks; a pack shaped like a real one (mythic, 3 uncommons, 11 commons).
  std::vector<uint32_t> pool = ids_of_color(ratings, "U", 15);
  const std::vector<uint32_t> black = ids_of_color(ratings, "B", 15);
  pool.insert(pool.end(), black.begin(), black.end());
  const std::vector<uint32_t> pack = {87211, 87148, 87331, 87282, 87249, 87243, 87138, 87196,
                                      87299, 87241, 87259, 87264, 87280, 87172, 87202};
  for (std::size_t i = 0; i < 40; ++i) context.seen_colors.push_back(ratings.at(all_ids[(i * 7) % all_ids.size()]).color);

  for (auto _ : state) {
    std::vector<advisor::PackCard> ranked = advisor::rank_pack_cards(pack, pool, ratings, {}, context);
    benchmark::DoNotOptimize(ranked.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pack.size()));
}
BENCHMARK(BM_RankLciPack)->Unit(benchmark::kMicrosecond);

}  // namespace

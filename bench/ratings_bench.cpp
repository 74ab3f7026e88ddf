// The rating view of one pick: resolve_rating_sources for a 15-card LCI pack, with the
// 18 built-in archives, a rating library folder of 10 cached replies and the memo's
// LCI ratings, as the advisor asks for it on every draft-pack line, with the card rows read
// through a row memo as the engine reads them.

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cards/card_cache.h"
#include "cards/card_identity_backfill.h"
#include "cards/card_row_memo.h"
#include "draft/ratings/rating_archives.h"
#include "draft/ratings/rating_reader.h"
#include "draft/ratings/rating_sources.h"
#include "measured_window.h"
#include "support/temp_dir.h"

namespace {

using namespace quor;
using namespace quor::draft::ratings;

// The card service is never reached: every request fails at once.
class OfflineTransport final : public util::HttpTransport {
 public:
  Result<util::HttpReply> send(const util::HttpRequest&) override { return fail("offline"); }
};

void BM_ResolveRatingSourcesForAPack(benchmark::State& state) {
  testing::TempDir dir;
  SQLite::Database db = cards::ensure_card_cache_schema(dir / "cards.sqlite").value();

  // Ten cached replies of other sets and formats, each a real archive text.
  const char* cached_sets[] = {"BLB", "DSK", "EOE", "FDN", "FIN", "MKM", "MSH", "OTJ", "SOS", "TDM"};
  for (const RatingArchiveText& entry : rating_archive_table()) {
    for (const char* set : cached_sets) {
      if (entry.set_code == set) dir.write("library/ratings_" + std::string(set) + "_QuickDraft.json", entry.text);
    }
  }

  // The pack: 15 LCI cards the card cache already knows.
  const RatingMap lci = map_ratings_by_card_id(parse_rating_list(builtin_lci_archive_text()).value());
  std::vector<uint32_t> pack;
  std::vector<cards::PlaceholderCard> rows;
  for (uint32_t id = 87131; pack.size() < 15; id += 7) {
    if (!lci.contains(id)) continue;
    pack.push_back(id);
    const Rating& rating = lci.at(id);
    rows.push_back({id, rating.name, rating.color, rating.types.empty() ? "" : rating.types[0], rating.rarity,
                    "https://cards.scryfall.io/large/front/x.jpg"});
  }
  (void)cards::insert_placeholder_cards(db, rows);

  OfflineTransport offline;
  cards::ScryfallEndpoint scryfall;
  scryfall.transport = &offline;
  scryfall.diagnostics = [](std::string_view) {};
  std::unordered_set<uint32_t> identity_tried;
  std::unordered_set<uint32_t> image_tried;
  // The engine reads card rows through its row memo; so does the measured call.
  cards::CardRowMemo card_rows(db);
  auto no_game_database = [] { return std::optional<std::filesystem::path>(); };
  cards::CardBackfillContext card_context{db, identity_tried, image_tried, false, scryfall, no_game_database, &card_rows};
  SeventeenLandsEndpoint seventeen_lands;
  seventeen_lands.data_dir = dir / "library";
  RatingsCache memo;
  memo["LCI_PremierDraft"] = RatingsCacheEntry{std::chrono::system_clock::now(), lci, {}};
  RatingEngine engine{memo, card_context, seventeen_lands, std::nullopt};

  resolve_rating_sources(engine, "LCI", "PremierDraft", pack);  // first use: archives and replies parsed
  QUOR_BENCH_WINDOW_START();
  for (auto _ : state) {
    RatingSources sources = resolve_rating_sources(engine, "LCI", "PremierDraft", pack);
    benchmark::DoNotOptimize(sources);
  }
  QUOR_BENCH_WINDOW_END();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pack.size()));
}
BENCHMARK(BM_ResolveRatingSourcesForAPack)->Unit(benchmark::kMillisecond);

}  // namespace

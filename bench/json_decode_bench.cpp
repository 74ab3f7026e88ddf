// Decoding a large ratings list: 20,000 records shaped like the ratings service's reply
// (26 keys per record, 14 of them declared, the rest skipped).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json_document.h"
#include "util/json_read.h"

namespace {

struct BenchRating {
  std::uint32_t mtga_id = 0;
  std::string name;
  std::string color;
  std::string rarity;
  std::string url;
  std::vector<std::string> types;
  std::optional<double> avg_seen;
  std::optional<double> avg_pick;
  std::optional<std::uint32_t> seen_count;
  std::optional<std::uint32_t> game_count;
  std::optional<std::uint32_t> ever_drawn_game_count;
  std::optional<double> play_rate;
  std::optional<double> ever_drawn_win_rate;
  std::optional<double> drawn_improvement_win_rate;
};

}  // namespace

template <>
struct quor::util::json::Record<BenchRating> {
  static constexpr std::string_view name = "BenchRating";
  static constexpr RecordOptions options{.positional = Positional::trailing_optional};
  static constexpr auto fields = std::tuple{
      field("mtga_id", &BenchRating::mtga_id).alias("card_id"),
      field("name", &BenchRating::name),
      field("color", &BenchRating::color).optional(),
      field("rarity", &BenchRating::rarity).optional(),
      field("url", &BenchRating::url).optional(),
      field("types", &BenchRating::types).optional(),
      field("avg_seen", &BenchRating::avg_seen),
      field("avg_pick", &BenchRating::avg_pick),
      field("seen_count", &BenchRating::seen_count),
      field("game_count", &BenchRating::game_count),
      field("ever_drawn_game_count", &BenchRating::ever_drawn_game_count),
      field("play_rate", &BenchRating::play_rate),
      field("ever_drawn_win_rate", &BenchRating::ever_drawn_win_rate),
      field("drawn_improvement_win_rate", &BenchRating::drawn_improvement_win_rate)};
};

namespace {

constexpr int kRecords = 20'000;

const std::string& ratings_text() {
  static const std::string text = [] {
    std::string out = "[";
    for (int i = 0; i < kRecords; ++i) {
      std::string n = std::to_string(i);
      if (i > 0) out += ',';
      out += R"({"name":"Card Name )" + n + R"(","mtga_id":)" + std::to_string(80000 + i) +
             R"(,"color":"WU","rarity":"uncommon",)"
             R"("url":"https://cards.scryfall.io/large/front/f/9/f93b725e-2b9c-4830-ac54-b2562afe09bb.jpg?1699043056",)"
             R"("url_back":"","types":["Creature - Otter Wizard"],"layout":"standard","seen_count":34070,)"
             R"("avg_seen":4.632668036395656,"pick_count":5222,"avg_pick":6.5450019149751055,"game_count":8321,)"
             R"("pool_count":31741,"play_rate":0.2621530512586245,"win_rate":0.5149621439730802,)"
             R"("opening_hand_game_count":1252,"opening_hand_win_rate":0.46485623003194887,)"
             R"("drawn_game_count":1997,"drawn_win_rate":0.5242864296444667,"ever_drawn_game_count":3249,)"
             R"("ever_drawn_win_rate":0.5013850415512465,"never_drawn_game_count":5037,)"
             R"("never_drawn_win_rate":0.5233273774071868,"drawn_improvement_win_rate":-0.021942335855940298})";
    }
    out += "]";
    return out;
  }();
  return text;
}

void report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ratings_text().size()));
}

// The reader the ratings layer uses on a reply: text to records in one pass.
void BM_JsonReadRatingsFromText(benchmark::State& state) {
  const std::string& text = ratings_text();
  for (auto _ : state) {
    auto ratings = quor::util::json::read<std::vector<BenchRating>>(text);
    if (!ratings || ratings->size() != kRecords) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(ratings);
  }
  report(state);
}
BENCHMARK(BM_JsonReadRatingsFromText)->Unit(benchmark::kMillisecond);

void BM_JsonParseDocument(benchmark::State& state) {
  const std::string& text = ratings_text();
  for (auto _ : state) {
    auto document = quor::util::json::parse(text);
    if (!document) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(document);
  }
  report(state);
}
BENCHMARK(BM_JsonParseDocument)->Unit(benchmark::kMillisecond);

void BM_JsonReadRatingsFromDocument(benchmark::State& state) {
  auto document = quor::util::json::parse(ratings_text());
  if (!document) {
    state.SkipWithError("parse failed");
    return;
  }
  for (auto _ : state) {
    auto ratings = quor::util::json::read<std::vector<BenchRating>>(document->root());
    if (!ratings || ratings->size() != kRecords) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(ratings);
  }
  report(state);
}
BENCHMARK(BM_JsonReadRatingsFromDocument)->Unit(benchmark::kMillisecond);

}  // namespace

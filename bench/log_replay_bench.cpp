// Every log line handler over a large log made of real game logs, as the log watcher
// runs them: the line classified once, then the timestamp, the rank line, the
// asset-manifest kind, the draft line, the match result (with the snapshot it needs)
// and the deck and game-state line.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "log/draft_line.h"
#include "log/game_state.h"
#include "log/log_line.h"
#include "log/line_text.h"
#include "log/match_result.h"
#include "log/rank_line.h"
#include "util/gzip.h"
#include "util/local_time.h"

namespace {

std::string data_path(std::string_view name) { return std::string(QUOR_SOURCE_DIR) + "/tests/data/log/" + std::string(name); }

std::string read_plain(std::string_view name) {
  std::ifstream in(data_path(name), std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::string read_gzip(std::string_view name) {
  std::string contents;
  auto reader = quor::util::GzipLineReader::open(data_path(name));
  if (!reader) return contents;
  std::string line;
  while (reader->read_line(line).value_or(false)) {
    contents += line;
    contents += '\n';
  }
  return contents;
}

// The real logs repeated until the whole is over 100 MB, split into lines.
struct LargeLog {
  std::string text;
  std::vector<std::string_view> lines;

  LargeLog() {
    const std::string parts[] = {read_plain("premier-draft.log"), read_gzip("tabi-cat-room.log.gz"),
                                 read_gzip("mega-strange-game.log.gz"), read_plain("log_scanner_cases.jsonl")};
    while (text.size() < 100'000'000) {
      for (const std::string& part : parts) text += part;
    }
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.emplace_back(text.data() + start, end - start);
      start = end + 1;
    }
  }
};

const LargeLog& large_log() {
  static const LargeLog log;
  return log;
}

void BM_AllLogHandlers(benchmark::State& state) {
  const LargeLog& log = large_log();
  const quor::util::TimeZone& zone = quor::util::system_time_zone();
  size_t events = 0;
  for (auto _ : state) {
    quor::log::GameStateTracker tracker = quor::log::new_game_state_tracker();
    int64_t latest_timestamp = 0;
    for (std::string_view text : log.lines) {
      const quor::log::LogLine line(text);
      if (auto timestamp = quor::log::parse_log_timestamp(line.text(), zone)) latest_timestamp = *timestamp;
      events += quor::log::handle_rank_line(line).has_value();
      if (line.kinds().asset_manifest) {
        quor::log::reset_game_state_tracker(tracker);
        continue;
      }
      events += quor::log::handle_draft_line(line).has_value();
      if (line.kinds().match_end) {
        quor::log::GameSnapshot before = quor::log::game_state_snapshot(tracker);
        events += quor::log::handle_match_result_line(line, before.my_seat).has_value();
      }
      events += quor::log::handle_deck_and_game_line(tracker, line);
    }
    benchmark::DoNotOptimize(latest_timestamp);
  }
  benchmark::DoNotOptimize(events);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.text.size()));
  state.counters["lines"] = static_cast<double>(log.lines.size());
}
BENCHMARK(BM_AllLogHandlers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Lines that no handler takes: the cost of classifying them alone.
void BM_LinesNoHandlerWants(benchmark::State& state) {
  const LargeLog& log = large_log();
  std::vector<std::string_view> unwanted;
  size_t bytes = 0;
  for (std::string_view line : log.lines) {
    quor::log::GameStateTracker probe = quor::log::new_game_state_tracker();
    if (quor::log::handle_draft_line(line) || quor::log::handle_rank_line(line) ||
        quor::log::handle_deck_and_game_line(probe, line) || quor::log::is_match_end_line(line) ||
        quor::log::is_asset_manifest_line(line)) {
      continue;
    }
    unwanted.push_back(line);
    bytes += line.size() + 1;
  }
  quor::log::GameStateTracker tracker = quor::log::new_game_state_tracker();
  for (auto _ : state) {
    for (std::string_view text : unwanted) {
      const quor::log::LogLine line(text);
      benchmark::DoNotOptimize(quor::log::handle_rank_line(line));
      benchmark::DoNotOptimize(quor::log::handle_draft_line(line));
      benchmark::DoNotOptimize(quor::log::handle_deck_and_game_line(tracker, line));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_LinesNoHandlerWants)->Unit(benchmark::kMillisecond);

}  // namespace

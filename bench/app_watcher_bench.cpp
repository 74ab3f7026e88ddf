// The log watcher over real logs, as the program runs it: the first pass over an
// existing log with its catch-up, and one new line from the pass that reads it to its
// event handed on (a pack line through the advisor, a deck line, a rank line), also
// deep into a real draft, where every pack seen before weighs on the line.
// Offline: every service address is a closed loopback port.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine.h"
#include "app/log_watcher.h"
#include "draft/catalog/catalog_service.h"
#include "measured_window.h"
#include "support/temp_dir.h"
#include "util/gzip.h"

namespace {

using quor::app::Engine;
using quor::app::EngineServices;
using quor::app::LogWatcher;

constexpr const char* kClosedPort = "http://127.0.0.1:9";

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

const std::string kJoin =
    R"([UnityCrossThreadLogger]==> EventJoin {"id":"d39f27d5-23c9-4ffd-b5d3-888c9bbccd97","request":"{\"EventName\":\"PremierDraft_DSK_20260721\",\"EntryCurrencyType\":\"Gold\",\"EntryCurrencyPaid\":10000,\"CustomTokenId\":null}"})"
    "\n";

// One real draft, then the real game lines repeated until the log holds `bytes`.
std::string draft_then_games(size_t bytes) {
  std::string log = kJoin + read_plain("premier-draft.log");
  const std::string game = read_gzip("tabi-cat-room.log.gz");
  while (log.size() < bytes) log += game;
  return log;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool contains(const std::string& line, std::string_view part) { return line.find(part) != std::string::npos; }

// The log a player starting the program mid-draft may have: one long real game (its
// state messages repeated until the log holds `bytes`) with the player's deck, then the
// game's end and a draft at its second pick. Nothing before the game is skipped by the
// replay, so the first pass reads all of it.
std::string long_game_then_draft(size_t bytes) {
  const std::vector<std::string> game = split_lines(read_gzip("mega-strange-game.log.gz"));
  std::string deck;
  for (const auto& line : split_lines(read_gzip("tabi-cat-room.log.gz"))) {
    if (contains(line, "\"deckCards\"")) {
      deck = line;
      break;
    }
  }
  std::string head;
  std::vector<const std::string*> states;
  size_t end = 0;
  for (; end < game.size() && !contains(game[end], "MatchGameRoomStateType_MatchCompleted"); ++end) {
    head += game[end] + '\n';
    if (contains(game[end], "MatchGameRoomStateType_Playing")) head += deck + '\n';
    if (contains(game[end], "gameStateMessage")) states.push_back(&game[end]);
  }
  std::string tail = (end < game.size() ? game[end] + '\n' : std::string()) + read_plain("dsk-event-join.log");
  const std::vector<std::string> draft = split_lines(read_plain("premier-draft.log"));
  for (size_t i = 0; i < 5 && i < draft.size(); ++i) tail += draft[i] + '\n';
  for (size_t i = 0; !states.empty() && head.size() + tail.size() < bytes; i = (i + 1) % states.size()) {
    head += *states[i] + '\n';
  }
  return head + tail;
}

struct Rig {
  quor::testing::TempDir dir;
  std::unique_ptr<quor::draft::catalog::CatalogService> catalog;
  std::unique_ptr<Engine> engine;
  size_t events = 0;
  size_t draft_updates = 0;

  Rig() {
    quor::draft::catalog::CatalogServiceOptions options;
    options.cache_dir = dir / "catalog";
    options.settings.base_url = kClosedPort;
    options.start_thread = [](std::function<void()>) {};
    catalog = std::move(*quor::draft::catalog::CatalogService::create(std::move(options)));
    EngineServices services;
    services.data_dir = dir.path();
    services.scryfall.api_base = kClosedPort;
    services.scryfall.diagnostics = [](std::string_view) {};
    services.seventeen_lands.base_url = kClosedPort;
    services.seventeen_lands.data_dir = dir / "library";
    services.catalog = catalog.get();
    services.locate_game_database = [] { return std::optional<std::filesystem::path>(); };
    engine = std::move(*quor::app::load_engine_state(std::move(services)));
  }
  std::unique_ptr<LogWatcher> watcher(const std::filesystem::path& log) {
    quor::app::LogWatcherOptions options;
    options.log_path = [log] { return log; };
    options.report = [](std::string_view) {};
    return std::make_unique<LogWatcher>(*engine,
                                        [this](std::string_view event, std::string_view) {
                                          ++events;
                                          draft_updates += event == quor::app::kDraftUpdate ? 1 : 0;
                                        },
                                        std::move(options));
  }
};

// The first pass and the catch-up over `log_text`, on a fresh engine each time.
void first_pass_over(benchmark::State& state, const std::string& log_text) {
  uint64_t replayed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<Rig>();
    const auto log = rig->dir / "Player.log";
    std::ofstream(log, std::ios::binary) << log_text;
    auto watcher = rig->watcher(log);
    state.ResumeTiming();
    benchmark::DoNotOptimize(watcher->poll_once());
    state.PauseTiming();
    replayed = watcher->position();
    watcher.reset();
    rig.reset();
    state.ResumeTiming();
  }
  state.counters["log_bytes"] = static_cast<double>(log_text.size());
  state.counters["bytes_read_from_replay_start"] = static_cast<double>(replayed);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log_text.size()));
}

// A 32 MiB log: a draft, then games.
void BM_FirstPassAndCatchUp(benchmark::State& state) { first_pass_over(state, draft_then_games(32u << 20)); }
BENCHMARK(BM_FirstPassAndCatchUp)->Unit(benchmark::kMillisecond)->Iterations(5);

// The start-up log: 32 MiB of one game, then a draft.
void BM_StartUpLogFirstPass(benchmark::State& state) { first_pass_over(state, long_game_then_draft(32u << 20)); }
BENCHMARK(BM_StartUpLogFirstPass)->Unit(benchmark::kMillisecond)->Iterations(3);

// One appended line read by a pass and handed to its events.
void line_to_event(benchmark::State& state, const std::string& setup, const std::string& line) {
  Rig rig;
  const auto log = rig.dir / "Player.log";
  std::ofstream(log, std::ios::binary) << setup;
  auto watcher = rig.watcher(log);
  watcher->poll_once();
  for (auto _ : state) {
    state.PauseTiming();
    { std::ofstream(log, std::ios::binary | std::ios::app) << line; }
    state.ResumeTiming();
    watcher->poll_once();
  }
  state.counters["events"] = static_cast<double>(rig.events);
  state.SetItemsProcessed(state.iterations());
}

void BM_PackLineToEvent(benchmark::State& state) {
  line_to_event(state, kJoin,
                "[UnityCrossThreadLogger]Draft.Notify {\"draftId\":\"d\",\"SelfPick\":1,\"SelfPack\":1,\"PackCards\":"
                "\"92266,92098,92114,92179,92260,92172,92248,92173,92152,92238,92190,92276,92256,92367\"}\n");
}
BENCHMARK(BM_PackLineToEvent)->Unit(benchmark::kMicrosecond);

// One pack line of the real recorded draft, at its position in the log (1-based: 1 is the
// first pick of pack 1, 43 of pack 2, 85 of pack 3, 124 the last pick): the log up to
// the line before is replayed by a first pass on a fresh engine whose catalog service is
// up (as the companion's catalog status at start brings it up), the background answers
// are let in, then the pass that reads the line is timed from its start to the view
// handed to the event sink. Each call starts again from a fresh engine, so every call
// meets the line for the first time, as a live draft does; one unmeasured call first
// reads what the process reads once (the built-in rating archives and bundles).
void BM_LivePackLine(benchmark::State& state) {
  const std::vector<std::string> draft = split_lines(read_plain("premier-draft.log"));
  const auto position = static_cast<size_t>(state.range(0));
  if (position == 0 || position > draft.size() || !contains(draft[position - 1], "Draft.Notify")) {
    state.SkipWithError("no pack line at that position");
    return;
  }
  std::string before = kJoin;
  for (size_t i = 0; i + 1 < position; ++i) before += draft[i] + '\n';
  const std::string line = draft[position - 1] + '\n';
  // Lets every background job end and draws what its answers changed.
  auto settle = [](Rig& rig, LogWatcher& watcher) {
    rig.engine->request_worker->wait_until_idle();
    watcher.poll_once();
  };
  struct Replayed {
    std::unique_ptr<Rig> rig;
    std::unique_ptr<LogWatcher> watcher;
    std::filesystem::path log;
  };
  auto replay = [&] {
    Replayed replayed{std::make_unique<Rig>(), nullptr, {}};
    replayed.log = replayed.rig->dir / "Player.log";
    std::ofstream(replayed.log, std::ios::binary) << before;
    (void)quor::draft::catalog::catalog_status_json(*replayed.rig->catalog);
    replayed.watcher = replayed.rig->watcher(replayed.log);
    replayed.watcher->poll_once();
    settle(*replayed.rig, *replayed.watcher);
    { std::ofstream(replayed.log, std::ios::binary | std::ios::app) << line; }
    return replayed;
  };
  auto finish = [&](Replayed& replayed) {
    settle(*replayed.rig, *replayed.watcher);
    replayed.watcher.reset();
    replayed.rig.reset();
  };
  {
    Replayed warm = replay();
    warm.watcher->poll_once();
    finish(warm);
  }
  for (auto _ : state) {
    state.PauseTiming();
    Replayed replayed = replay();
    const size_t updates = replayed.rig->draft_updates;
    state.ResumeTiming();
    QUOR_BENCH_WINDOW_START();
    replayed.watcher->poll_once();
    QUOR_BENCH_WINDOW_END();
    state.PauseTiming();
    if (replayed.rig->draft_updates != updates + 1) state.SkipWithError("the pack line sent no view");
    finish(replayed);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LivePackLine)->Arg(1)->Arg(43)->Arg(85)->Arg(124)->Unit(benchmark::kMillisecond);

void BM_DeckLineToEvent(benchmark::State& state) {
  line_to_event(state,
                "{\"matchGameRoomStateChangedEvent\":{\"stateType\":\"MatchGameRoomStateType_Playing\"}}\n",
                "{\"deckMessage\":{\"deckCards\":[92098,92098,92114,92179,92260,92172,92248,92173]}}\n");
}
BENCHMARK(BM_DeckLineToEvent)->Unit(benchmark::kMicrosecond);

void BM_RankLineToEvent(benchmark::State& state) {
  int level = 0;
  Rig rig;
  const auto log = rig.dir / "Player.log";
  std::ofstream(log, std::ios::binary) << "start\n";
  auto watcher = rig.watcher(log);
  watcher->poll_once();
  for (auto _ : state) {
    state.PauseTiming();
    {
      // Each line a new rank state, so each one is recorded, saved and announced.
      std::ofstream(log, std::ios::binary | std::ios::app)
          << "[UnityCrossThreadLogger]<== Rank_GetCombinedRankInfo {\"constructedSeasonOrdinal\":91,"
             "\"constructedClass\":\"Gold\",\"constructedLevel\":"
          << (++level) << ",\"limitedSeasonOrdinal\":91,\"limitedClass\":\"Silver\",\"limitedLevel\":1}\n";
    }
    state.ResumeTiming();
    watcher->poll_once();
  }
  state.counters["events"] = static_cast<double>(rig.events);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RankLineToEvent)->Unit(benchmark::kMicrosecond);

}  // namespace

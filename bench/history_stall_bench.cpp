// How long the overlay's state request waits while a long history grows, the companion
// open: 5,000 rank points and 5,000 matches stored, then a burst of 20 rank lines (or 20
// match ends) read by the real log watcher, each sending "history-update". The program's
// page requests are all handed over on its main loop, one after another: here one thread
// stands for it, and the history is answered off it, as the program does.
// The companion answers the updates as its page does (one history request out at a
// time, one more if updates came meanwhile; or, with "every update", one per update),
// and the overlay asks for its state again as soon as it has the last answer. Counters:
// the overlay's worst and median wait over all bursts, how many requests each made, and
// how long a history request takes to answer.
//
//   build/bench/quor_bench --benchmark_filter=OverlayWait
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/engine.h"
#include "app/events.h"
#include "app/history_reply.h"
#include "app/log_watcher.h"
#include "config/app_windows.h"
#include "draft/catalog/catalog_service.h"
#include "draft/ratings/seventeenlands_uploader.h"
#include "log/match_history.h"
#include "log/rank_history.h"
#include "platform/headless/headless_desktop.h"
#include "support/temp_dir.h"

namespace {

using namespace quor;
using Clock = std::chrono::steady_clock;

constexpr int kStored = 5000;
constexpr int kBurst = 20;
constexpr std::string_view kClosedPort = "http://127.0.0.1:9";  // nothing listens: no request leaves

// The program's main loop: runs what is posted, one task at a time, in order.
class MainLoop {
 public:
  MainLoop() : thread_([this] { run(); }) {}
  ~MainLoop() {
    post({});
    thread_.join();
  }
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      if (!task) return;
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::thread thread_;
};

// A page's request, handed over on the main loop as the program hands it (to the thread
// that answers it away from the loop, or through the command table on the loop); answers
// once it is answered.
std::string ask(MainLoop& loop, const app::App& app, std::string label, std::string command) {
  std::promise<std::string> reply;
  loop.post([&] {
    const platform::CallerInfo caller{label, true};
    const platform::CommandRequest request{command, "{}", caller};
    const platform::Reply answer([&reply](platform::CommandResult result) { reply.set_value(result ? *result : ""); });
    if (app::answer_in_background(app, request, answer)) return;
    auto result = app::invoke_handler(app, request);
    if (result && *result) answer.resolve(std::move(**result));
    else answer.reject("failed");
  });
  return reply.get_future().get();
}

// The rank after one more limited match won: a state not seen before.
std::string rank_line(int match) {
  return R"([UnityCrossThreadLogger]<== Rank_GetCombinedRankInfo {"constructedSeasonOrdinal":91,"constructedClass":"Gold","constructedLevel":2,"constructedStep":1,"limitedSeasonOrdinal":91,"limitedClass":"Silver","limitedLevel":1,"limitedStep":)" +
         std::to_string(match % 6) + R"(,"limitedMatchesWon":)" + std::to_string(match) + "}";
}

// A game starting and its match ending: what a match end reads as in the log.
std::string match_lines(int match) {
  const std::string id = "burst-match-" + std::to_string(match);
  const std::string players =
      R"([{"playerName":"Player#12345","systemSeatId":1,"teamId":1,"eventId":"PremierDraft_DSK_20240924"},{"playerName":"Opponent#67890","systemSeatId":2,"teamId":2}])";
  return R"([UnityCrossThreadLogger]{"matchGameRoomStateChangedEvent":{"gameRoomInfo":{"gameRoomConfig":{"reservedPlayers":)" +
         players + R"(,"matchId":")" + id +
         R"("},"stateType":"MatchGameRoomStateType_Playing"}}})" + "\n" +
         R"([UnityCrossThreadLogger]{"greToClientEvent":{"greToClientMessages":[{"type":"GREMessageType_GameStateMessage","systemSeatIds":[1],"gameStateMessage":{"type":"GameStateType_Full"}}]}})" +
         "\n" +
         R"([UnityCrossThreadLogger]{"matchGameRoomStateChangedEvent":{"gameRoomInfo":{"gameRoomConfig":{"reservedPlayers":)" +
         players + R"(,"matchId":")" + id +
         R"("},"stateType":"MatchGameRoomStateType_MatchCompleted","finalMatchResult":{"matchId":")" + id +
         R"(","resultList":[{"scope":"MatchScope_Match","winningTeamId":1,"reason":"ResultReason_Game"}]}}}})";
}

// 5,000 rank points and 5,000 matches, as a long-time player has, in the data folder.
void store_full_history(const std::filesystem::path& data_dir) {
  std::deque<log::RankPoint> ranks;
  std::vector<log::MatchRecord> records;
  for (uint32_t i = 0; i < kStored; ++i) {
    ranks.push_back(log::RankPoint{1000u + i, i % 2 ? "Limited" : "Constructed", 90, "Gold", 1, i % 6, i, 0, 0});
    log::MatchRecord record;
    record.id = "match-" + std::to_string(i) + "-0123456789abcdef";
    record.completed_at_ms = 1'700'000'000'000ull - i * 3'600'000ull;
    record.player_name = "Player#12345";
    record.opponent_name = "Opponent#67890";
    record.deck_name = "Deck number " + std::to_string(i % 60);
    record.event_id = i % 3 ? "PremierDraft_DSK_20240924" : "Ladder";
    record.won = i % 3 != 1;
    records.push_back(std::move(record));
  }
  std::ofstream(data_dir / "ranks.json") << log::write_rank_points(ranks);
  std::ofstream(data_dir / "matches.json") << log::write_match_records(records);
}

// The companion's page: one history request out at a time, one more if updates came
// meanwhile; or one request per update.
class Companion {
 public:
  Companion(MainLoop& loop, const app::App& app, bool every_update)
      : loop_(loop), app_(app), every_update_(every_update), thread_([this] { run(); }) {}
  ~Companion() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // "history-update" reached the page.
  void updated() {
    {
      std::lock_guard lock(mutex_);
      ++pending_;
    }
    changed_.notify_all();
  }
  void wait_until_idle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return pending_ == 0 && !reading_; });
  }
  int requests() const { return requests_; }
  // How long its requests took, from asking to the answer (milliseconds).
  const std::vector<double>& took() const { return took_; }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || pending_ > 0; });
      if (stop_) return;
      pending_ = every_update_ ? pending_ - 1 : 0;
      reading_ = true;
      lock.unlock();
      const auto asked = Clock::now();
      const std::string reply = ask(loop_, app_, std::string(config::kDashboardWindow), "get_match_history");
      benchmark::DoNotOptimize(reply.size());
      const double took = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
      lock.lock();
      took_.push_back(took);
      ++requests_;
      reading_ = false;
      changed_.notify_all();
    }
  }
  MainLoop& loop_;
  const app::App& app_;
  const bool every_update_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int pending_ = 0;
  bool reading_ = false;
  bool stop_ = false;
  int requests_ = 0;
  std::vector<double> took_;
  std::thread thread_;
};

double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// Arguments: 0 rank lines, 1 match ends; 0 the companion as its page asks, 1 every update.
void BM_OverlayWaitDuringHistoryBurst(benchmark::State& state) {
  const bool matches = state.range(0) == 1;
  const bool every_update = state.range(1) == 1;
  testing::TempDir dir;
  store_full_history(dir.path());
  draft::catalog::CatalogServiceOptions catalog_options;
  catalog_options.cache_dir = dir.path() / "catalog";
  catalog_options.settings.base_url = std::string(kClosedPort);
  catalog_options.start_thread = [](std::function<void()>) {};  // a refresh never runs
  auto catalog = draft::catalog::CatalogService::create(std::move(catalog_options));
  if (!catalog) return state.SkipWithError(catalog.error().c_str());
  app::EngineServices services;
  services.data_dir = dir.path();
  services.scryfall.api_base = std::string(kClosedPort);
  services.scryfall.diagnostics = [](std::string_view) {};
  services.seventeen_lands.base_url = std::string(kClosedPort);
  services.seventeen_lands.data_dir = dir.path() / "library";
  services.catalog = catalog->get();
  services.locate_game_database = [] { return std::optional<std::filesystem::path>(); };
  auto engine = app::load_engine_state(std::move(services));
  if (!engine) return state.SkipWithError(engine.error().c_str());
  if ((*engine)->ranks.points.size() != kStored || (*engine)->matches.records.size() != kStored) {
    return state.SkipWithError("the stored history did not load");
  }
  draft::ratings::SeventeenLandsUploader uploader(dir.path());
  platform::HeadlessDesktop desktop;
  app::App app{desktop, **engine, uploader, "0.0.0"};
  app::HistoryReplyThread history_replies(**engine);  // as the program answers the companion's history
  app.history_replies = &history_replies;

  MainLoop loop;
  Companion companion(loop, app, every_update);
  const std::filesystem::path log = dir.path() / "Player.log";
  std::ofstream(log).close();
  app::LogWatcherOptions options;
  options.log_path = [&log] { return log; };
  options.report = [](std::string_view) {};
  // The program's sink hands events to the pages on the main loop.
  app::LogWatcher watcher(**engine, [&](std::string_view event, std::string_view) {
    if (event == app::kHistoryUpdate) loop.post([&] { companion.updated(); });
  }, std::move(options));
  watcher.poll_once();  // the replay of the empty log

  std::vector<double> waits;  // milliseconds, over all bursts
  int line = 0, snapshots = 0;
  for (auto _ : state) {
    std::atomic<bool> burst_over{false};
    std::thread overlay([&] {
      while (!burst_over) {
        const auto asked = Clock::now();
        benchmark::DoNotOptimize(ask(loop, app, std::string(config::kMainWindow), "get_snapshot").size());
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        ++snapshots;
      }
    });
    for (int i = 0; i < kBurst; ++i, ++line) {
      std::ofstream(log, std::ios::app) << (matches ? match_lines(line) : rank_line(line)) << "\n";
      watcher.poll_once();
    }
    // The burst is over once the companion has read what it was told of.
    std::promise<void> delivered;
    loop.post([&] { delivered.set_value(); });
    delivered.get_future().wait();
    companion.wait_until_idle();
    burst_over = true;
    overlay.join();
  }
  (*engine)->finish_writes();
  state.counters["overlay_worst_ms"] = waits.empty() ? 0 : *std::ranges::max_element(waits);
  state.counters["overlay_median_ms"] = median_of(waits);
  state.counters["snapshots_per_burst"] = static_cast<double>(snapshots) / static_cast<double>(state.iterations());
  state.counters["history_reply_median_ms"] = median_of(companion.took());
  state.counters["history_requests_per_burst"] =
      static_cast<double>(companion.requests()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OverlayWaitDuringHistoryBurst)
    ->ArgNames({"match_ends", "every_update"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

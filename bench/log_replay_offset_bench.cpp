// Where the replay of a 1 GB log starts: only the last 32 MiB may be read.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "log/replay_offset.h"

namespace {

constexpr uint64_t kLogSize = 1ull << 30;

// The log file of this run, under a name of its own so that runs at once do not
// collide; removed when the run ends.
struct BenchLog {
  std::filesystem::path path;
  ~BenchLog() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
  }
};

// A sparse 1 GB log, made once per run: zeros up to the last megabytes, then a deck
// line, some game lines and the last game start near the end.
const std::filesystem::path& large_log_file() {
  static const BenchLog log = [] {
    std::string name = (std::filesystem::temp_directory_path() / "quor-replay-offset-bench-XXXXXX.log").string();
    int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) return BenchLog{};
    ::close(fd);
    std::filesystem::path file = name;
    std::string tail = "[UnityCrossThreadLogger]==> EventSetDeck {\"deckCards\":[1,2,3]}\n";
    for (int i = 0; i < 20000; ++i) tail += "{\"greToClientEvent\":{\"greToClientMessages\":[]}}\n";
    tail += "{\"stateType\":\"MatchGameRoomStateType_Playing\"}\n";
    for (int i = 0; i < 200000; ++i) tail += "{\"greToClientEvent\":{\"greToClientMessages\":[{\"gameStateMessage\":{}}]}}\n";
    std::filesystem::resize_file(file, kLogSize - tail.size());
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    return BenchLog{file};
  }();
  return log.path;
}

void BM_LogReplayOffset1GB(benchmark::State& state) {
  const std::filesystem::path& file = large_log_file();
  if (file.empty()) return state.SkipWithError("cannot create the log file");
  uint64_t size = std::filesystem::file_size(file);
  for (auto _ : state) {
    quor::log::ReplayStart start = quor::log::log_replay_offset(file, size);
    benchmark::DoNotOptimize(start);
    if (start.skip_first_line) state.SkipWithError("the game start was not found");
  }
  // The bytes that must be read: the 32 MiB window.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (32ll << 20));
}
BENCHMARK(BM_LogReplayOffset1GB)->Unit(benchmark::kMillisecond);

// A sparse 1 GB log without a game start whose last megabyte begins inside a draft joined
// 24 MiB before the end: the replay reaches back to the join.
const std::filesystem::path& draft_far_back_file() {
  static const BenchLog log = [] {
    std::string name = (std::filesystem::temp_directory_path() / "quor-replay-draft-bench-XXXXXX.log").string();
    int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) return BenchLog{};
    ::close(fd);
    std::filesystem::path file = name;
    std::string tail =
        "[UnityCrossThreadLogger]==> EventJoin {\"id\":\"1\",\"request\":\"{\\\"EventName\\\":\\\"PremierDraft_DSK_20260721\\\"}\"}\n";
    const std::string other = "{\"greToClientEvent\":{\"greToClientMessages\":[{\"gameStateMessage\":{}}]}}\n";
    while (tail.size() < (23ull << 20)) tail += other;
    tail += "[UnityCrossThreadLogger]Draft.Notify {\"draftId\":\"d\",\"SelfPick\":6,\"SelfPack\":1,\"PackCards\":\"1,2\"}\n";
    while (tail.size() < (24ull << 20)) tail += other;
    std::filesystem::resize_file(file, kLogSize - tail.size());
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    return BenchLog{file};
  }();
  return log.path;
}

void BM_LogReplayOffsetDraftFarBack(benchmark::State& state) {
  const std::filesystem::path& file = draft_far_back_file();
  if (file.empty()) return state.SkipWithError("cannot create the log file");
  uint64_t size = std::filesystem::file_size(file);
  for (auto _ : state) {
    quor::log::ReplayStart start = quor::log::log_replay_offset(file, size);
    benchmark::DoNotOptimize(start);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (32ll << 20));
}
BENCHMARK(BM_LogReplayOffsetDraftFarBack)->Unit(benchmark::kMillisecond);

}  // namespace

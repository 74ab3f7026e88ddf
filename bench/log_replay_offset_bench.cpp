// Where the replay of a 1 GB log starts: only the last 32 MiB may be read.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "log/replay_offset.h"

namespace {

constexpr uint64_t kLogSize = 1ull << 30;

// A sparse 1 GB log, made once per run: zeros up to the last megabytes, then a deck
// line, some game lines and the last game start near the end.
const std::filesystem::path& large_log_file() {
  static const std::filesystem::path path = [] {
    std::filesystem::path file = std::filesystem::temp_directory_path() / "quor-replay-offset-bench.log";
    std::string tail = "[UnityCrossThreadLogger]==> EventSetDeck {\"deckCards\":[1,2,3]}\n";
    for (int i = 0; i < 20000; ++i) tail += "{\"greToClientEvent\":{\"greToClientMessages\":[]}}\n";
    tail += "{\"stateType\":\"MatchGameRoomStateType_Playing\"}\n";
    for (int i = 0; i < 200000; ++i) tail += "{\"greToClientEvent\":{\"greToClientMessages\":[{\"gameStateMessage\":{}}]}}\n";
    { std::ofstream create(file, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(file, kLogSize - tail.size());
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    return file;
  }();
  return path;
}

void BM_LogReplayOffset1GB(benchmark::State& state) {
  const std::filesystem::path& file = large_log_file();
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

struct RemoveLogAtExit {
  ~RemoveLogAtExit() {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::temp_directory_path() / "quor-replay-offset-bench.log", ignored);
  }
} remove_log_at_exit;

}  // namespace

// The log line handlers: the input split into lines, each fed to the draft handler and
// to one game-state tracker in turn, as the watcher feeds a log.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "log/draft_line.h"
#include "log/game_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  quor::log::GameStateTracker tracker = quor::log::new_game_state_tracker();
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    (void)quor::log::handle_draft_line(line);
    (void)quor::log::handle_deck_and_game_line(tracker, line);
  }
  (void)quor::log::game_state_snapshot(tracker);
  return 0;
}

// The log line handlers: the input split into lines, each handed to every handler in the
// order the log watcher uses (time stamp, rank, asset manifest, draft, match result, deck
// and game), with one game-state tracker and rank history fed the whole sequence.
#include "fuzz/fuzz_input.h"
#include "log/draft_line.h"
#include "log/game_state.h"
#include "log/line_text.h"
#include "log/match_result.h"
#include "log/rank_history.h"
#include "log/rank_line.h"

namespace game_log = quor::log;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quor::fuzz::as_text(data, size);
  game_log::GameStateTracker tracker = game_log::new_game_state_tracker();
  game_log::RankHistory ranks;
  uint64_t clock = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    if (auto time = game_log::parse_log_timestamp(line)) clock = static_cast<uint64_t>(*time);
    if (auto update = game_log::handle_rank_line(line)) (void)game_log::record_rank_point(ranks, *update, clock);
    if (game_log::is_asset_manifest_line(line)) {
      game_log::reset_game_state_tracker(tracker);
      continue;
    }
    (void)game_log::handle_draft_line(line);
    if (game_log::is_match_end_line(line)) (void)game_log::handle_match_result_line(line, tracker.my_seat);
    if (game_log::handle_deck_and_game_line(tracker, line)) (void)game_log::game_state_snapshot(tracker);
  }
  (void)game_log::game_state_snapshot(tracker);
  return 0;
}

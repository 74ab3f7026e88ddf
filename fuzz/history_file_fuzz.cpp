// The history files of the data folder (matches.json and ranks.json), read as at
// start-up, then summarised as the dashboard's match history reply.
#include <deque>

#include "fuzz/fuzz_input.h"
#include "log/match_history.h"
#include "log/match_history_reply.h"
#include "log/rank_history.h"

namespace game_log = quor::log;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quor::fuzz::as_text(data, size);
  auto records = game_log::read_match_records(text);
  auto points = game_log::read_rank_points(text);
  if (records || points) {
    std::deque<game_log::RankPoint> ranks;
    if (points) ranks.assign(points->begin(), points->end());
    (void)game_log::write_match_history_reply(
        game_log::get_match_history(records ? *records : std::vector<game_log::MatchRecord>{}, ranks));
  }
  return 0;
}

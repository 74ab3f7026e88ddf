#include "app/history_reply.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "app/engine.h"
#include "log/match_history_reply.h"

namespace quor::app {

std::string match_history_reply(Engine& engine) {
  std::vector<log::MatchRecord> records;
  std::deque<log::RankPoint> ranks;
  uint64_t match_revision = 0;
  uint64_t rank_revision = 0;
  std::shared_ptr<const std::string> kept;
  {
    std::lock_guard lock(engine.mutex);
    match_revision = engine.matches.revision;
    rank_revision = engine.ranks.revision;
    kept = engine.history_reply.find(match_revision, rank_revision);
    if (!kept) {
      records = engine.matches.records;
      ranks = engine.ranks.points;
    }
  }
  if (kept) return *kept;
  auto text = std::make_shared<const std::string>(
      log::write_match_history_reply(log::get_match_history(records, ranks)));
  engine.history_reply.keep(match_revision, rank_revision, text);
  return *text;
}

}  // namespace quor::app

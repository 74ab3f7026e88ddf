#include "app/history_reply.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>

#include "app_fixture.h"

namespace quor::app {
namespace {

using nlohmann::json;

log::RankUpdate rank_at(uint32_t step) {
  return log::RankUpdate{log::RankRecord{91, "Gold", 2, step, 10, 4, 0}, log::RankRecord{91, "Silver", 1, step, 3, 2, 0}};
}

log::MatchResultEvent match(std::string id, uint64_t at) {
  log::MatchResultEvent event;
  event.match_id = std::move(id);
  event.event_id = "PremierDraft_DSK_20240924";
  event.timestamp = at;
  event.won = true;
  return event;
}

class HistoryReplyTest : public testing::EngineTest {};

// The reply follows every rank point and match end, and requests for histories that did
// not change share the reply built once.
TEST_F(HistoryReplyTest, FollowsEachChangeAndIsBuiltOnceForUnchangedHistories) {
  struct Step {
    const char* name;
    std::function<void(Engine&)> change;  // under the Engine lock; none: nothing changes
    size_t ranks;
    uint64_t matches;
    bool same_reply;
  };
  const Step steps[] = {
      {"empty", nullptr, 0, 0, false},
      {"asked again", nullptr, 0, 0, true},
      {"a rank line", [](Engine& e) { log::record_rank_point(e.ranks, rank_at(1), 1000); }, 2, 0, false},
      {"the same rank again", [](Engine& e) { log::record_rank_point(e.ranks, rank_at(1), 2000); }, 2, 0, true},
      {"a match end", [](Engine& e) { log::record_match_result(e.matches, match("m1", 3000), "Deck"); }, 2, 1, false},
      {"asked once more", nullptr, 2, 1, true},
  };
  std::shared_ptr<const std::string> last;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.change) {
      std::lock_guard lock(engine_->mutex);
      step.change(*engine_);
    }
    const json reply = json::parse(match_history_reply(*engine_));
    EXPECT_EQ(reply["ranks"].size(), step.ranks);
    EXPECT_EQ(reply["matches"], step.matches);
    std::shared_ptr<const std::string> kept;
    {
      std::lock_guard lock(engine_->mutex);
      kept = engine_->history_reply.find(engine_->matches.revision, engine_->ranks.revision);
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept == last, step.same_reply);
    last = kept;
  }
}

}  // namespace
}  // namespace quor::app

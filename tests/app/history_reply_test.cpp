#include "app/history_reply.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/commands.h"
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

class HistoryOffTheLoopTest : public testing::AppWindowsTest {
 protected:
  // Drains the main loop until every answer is in (a reply made off the loop reaches the
  // page through it), for 30 s at the most.
  void drain_until_answered(const std::vector<platform::HeadlessDesktop::Answer>& answers) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto answered = [&] { return std::ranges::all_of(answers, [](const auto& answer) { return answer->has_value(); }); };
    while (!answered() && std::chrono::steady_clock::now() < until) {
      if (desktop_.drain() == 0) std::this_thread::yield();
    }
  }
};

// The dashboard's history is answered on a thread of its own: the loop hands the request
// over and goes on, though the reply cannot be built yet (the Engine is busy elsewhere),
// and requests asked together share one reply, the same as the loop would have built.
TEST_F(HistoryOffTheLoopTest, TheLoopHandsTheRequestOverAndTheAnswerComesLater) {
  HistoryReplyThread history(*engine_);
  app_->history_replies = &history;
  desktop_.set_background_command_handler([this](const platform::CommandRequest& request, const platform::Reply& reply) {
    return answer_in_background(*app_, request, reply);
  });
  {
    std::lock_guard lock(engine_->mutex);
    log::record_rank_point(engine_->ranks, rank_at(1), 1000);
  }

  std::mutex handed_over;
  std::condition_variable told;
  bool done = false;
  std::thread busy_engine([&] {  // holds the Engine until the loop is through, 30 s at the most
    std::lock_guard engine_lock(engine_->mutex);
    std::unique_lock lock(handed_over);
    told.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
  });
  std::vector<platform::HeadlessDesktop::Answer> answers;
  for (int i = 0; i < 2; ++i) {
    answers.push_back(desktop_.post_from_page(config::kDashboardWindow, R"({"cmd":"get_match_history","args":{}})"));
  }
  const bool loop_went_on = std::ranges::none_of(answers, [](const auto& answer) { return answer->has_value(); });
  {
    std::lock_guard lock(handed_over);
    done = true;
  }
  told.notify_one();
  busy_engine.join();
  EXPECT_TRUE(loop_went_on) << "the loop waited for the history reply";

  drain_until_answered(answers);
  const std::string expected = match_history_reply(*engine_);
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer->has_value());
    const json envelope = json::parse(**answer);
    ASSERT_TRUE(envelope.value("ok", false)) << **answer;
    EXPECT_EQ(envelope["value"].dump(), json::parse(expected).dump());
    EXPECT_EQ(envelope["value"]["ranks"].size(), 2u);
  }
}

}  // namespace
}  // namespace quor::app

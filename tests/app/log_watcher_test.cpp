#include "app/log_watcher.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_fixture.h"

namespace quor::app {
namespace {

using testing::RecordedEvents;
using Events = std::vector<std::pair<std::string, std::string>>;

// The join line is a real one with the event renamed to the draft of the pack lines.
const std::string kJoin =
    R"([UnityCrossThreadLogger]==> EventJoin {"id":"d39f27d5-23c9-4ffd-b5d3-888c9bbccd97","request":"{\"EventName\":\"PremierDraft_DSK_20260721\",\"EntryCurrencyType\":\"Gold\",\"EntryCurrencyPaid\":10000,\"CustomTokenId\":null}"})";
const std::string kPack1 =
    R"([UnityCrossThreadLogger]Draft.Notify {"draftId":"d","SelfPick":1,"SelfPack":1,"PackCards":"92266,92098,92114"})";
const std::string kPick1 =
    R"([UnityCrossThreadLogger]==> EventPlayerDraftMakePick {"id":"1","request":"{\"DraftId\":\"d\",\"GrpIds\":[92098],\"Pack\":1,\"Pick\":1}"})";
const std::string kPack2 =
    R"([UnityCrossThreadLogger]Draft.Notify {"draftId":"d","SelfPick":2,"SelfPack":1,"PackCards":"92267,92251"})";
const std::string kCompleted = R"([UnityCrossThreadLogger]==> DraftCompleteDraft {"id":"3"})";
const std::string kGameStart =
    R"({"matchGameRoomStateChangedEvent":{"stateType":"MatchGameRoomStateType_Playing","x":{"eventId":"PremierDraft_DSK_20260721"}}})";
const std::string kDeck = R"({"deckMessage":{"deckCards":[92098,92098,92114]}})";
const std::string kManifest = "[UnityCrossThreadLogger]Retrieving asset manifest";
const std::string kRank =
    R"([UnityCrossThreadLogger]<== Rank_GetCombinedRankInfo {"constructedSeasonOrdinal":91,"constructedClass":"Gold","constructedLevel":2,"limitedSeasonOrdinal":91,"limitedClass":"Silver","limitedLevel":1})";

std::string lines(std::initializer_list<std::string> list) {
  std::string out;
  for (const auto& line : list) out += line + "\n";
  return out;
}

void append(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text;
}

class LogWatcherTest : public testing::EngineTest {
 protected:
  std::filesystem::path log_ = dir_ / "Player.log";
  RecordedEvents events_;
  std::vector<std::string> reports_;

  std::unique_ptr<LogWatcher> make_watcher(EventSink sink = {}) {
    LogWatcherOptions options;
    options.log_path = [this] { return log_; };
    options.report = [this](std::string_view line) { reports_.emplace_back(line); };
    return std::make_unique<LogWatcher>(*engine_, sink ? sink : events_.sink(), std::move(options));
  }
  // A watcher that has replayed `backlog`, its catch-up events cleared.
  std::unique_ptr<LogWatcher> replayed(const std::string& backlog) {
    append(log_, backlog);
    auto watcher = make_watcher();
    EXPECT_TRUE(watcher->poll_once());
    events_.list.clear();
    return watcher;
  }
};

TEST_F(LogWatcherTest, ReplayEndsWithTheCurrentStateOnlyAndNoEventsOnTheWay) {
  struct Case {
    const char* name;
    std::string backlog;
    std::vector<std::string> events;
    std::string activity;
  };
  const Case cases[] = {
      {"nothing under way", lines({"[UnityCrossThreadLogger]hello", kRank}), {"activity-update"}, ""},
      {"in a draft", lines({kJoin, kPack1, kPick1, kPack2}), {"draft-update", "activity-update"}, "draft"},
      {"after a draft", lines({kJoin, kPack1, kPick1, kCompleted}), {"draft-summary-update", "activity-update"},
       "draft-summary"},
      {"in a game after a draft", lines({kJoin, kPack1, kPick1, kCompleted, kGameStart, kDeck}),
       {"deck-update", "activity-update"}, "deck"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    append(log_, c.backlog);
    auto watcher = make_watcher();
    ASSERT_TRUE(watcher->poll_once());
    EXPECT_EQ(events_.names(), c.events);
    EXPECT_EQ(events_.list.back().second, nlohmann::json(c.activity.empty() ? "idle" : c.activity).dump());
    std::lock_guard lock(engine_->mutex);
    EXPECT_FALSE(engine_->replaying);
    EXPECT_EQ(engine_->activity, c.activity);
    if (c.activity == "deck") { EXPECT_FALSE(engine_->draft); }
    events_.list.clear();
    log_ = dir_ / (std::string("Player-") + std::to_string(&c - cases) + ".log");
  }
}

TEST_F(LogWatcherTest, ReplayedDraftViewIsTheLastPack) {
  auto watcher = make_watcher();
  append(log_, lines({kJoin, kPack1, kPick1, kPack2}));
  ASSERT_TRUE(watcher->poll_once());
  ASSERT_EQ(events_.list.size(), 2u);
  auto view = nlohmann::json::parse(events_.list[0].second);
  EXPECT_EQ(view["pick_label"], "Pack 1 Pick 2");
  std::lock_guard lock(engine_->mutex);
  EXPECT_EQ(engine_->pool, (std::vector<uint32_t>{92098}));
}

TEST_F(LogWatcherTest, LiveLinesSendTheirEventsInOrder) {
  auto watcher = replayed(lines({kJoin}));
  struct Step {
    std::string line;
    Events events;
  };
  const Step steps[] = {
      {kPack1, {{"draft-update", ""}, {"activity-update", "\"draft\""}}},
      {kPick1, {{"draft-update", ""}}},
      {kPack2, {{"draft-update", ""}}},  // a second pack: no second activity-update
      {kRank, {{"history-update", "null"}}},
      {kRank, {}},  // the same rank again adds no point
      {kCompleted, {{"draft-summary-update", ""}, {"activity-update", "\"draft-summary\""}}},
      {kManifest, {{"activity-update", "\"idle\""}}},
      {kManifest, {}},  // already idle
      {kGameStart, {{"activity-update", "\"deck\""}}},  // a game without a deck list yet
      {kDeck, {{"deck-update", ""}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    append(log_, step.line + "\n");
    ASSERT_TRUE(watcher->poll_once());
    ASSERT_EQ(events_.list.size(), step.events.size());
    for (size_t i = 0; i < step.events.size(); ++i) {
      EXPECT_EQ(events_.list[i].first, step.events[i].first);
      if (!step.events[i].second.empty()) { EXPECT_EQ(events_.list[i].second, step.events[i].second); }
    }
    events_.list.clear();
  }
  std::lock_guard lock(engine_->mutex);
  EXPECT_TRUE(engine_->draft_summary) << "an asset manifest line keeps the summary";
  EXPECT_EQ(engine_->activity, "deck");
}

TEST_F(LogWatcherTest, AHalfWrittenLastLineWaitsForItsLineFeed) {
  auto watcher = replayed(lines({kJoin}));
  const uint64_t start = watcher->position();
  append(log_, kPack1.substr(0, 40));
  ASSERT_TRUE(watcher->poll_once());
  EXPECT_TRUE(events_.list.empty());
  EXPECT_EQ(watcher->position(), start);
  append(log_, kPack1.substr(40) + "\n");
  ASSERT_TRUE(watcher->poll_once());
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"draft-update", "activity-update"}));
  EXPECT_EQ(watcher->position(), start + kPack1.size() + 1);
}

// Growth of the log after the replay is read a bounded amount per pass, however it
// came (gigabytes of sparse holes at once); lines after the growth are still reached.
TEST_F(LogWatcherTest, EachPassReadsABoundedAmountOfNewGrowth) {
  struct Case {
    uint64_t hole;
    uint64_t passes;  // passes to read past it
  };
  const Case cases[] = {{1 << 20, 1}, {LogWatcher::kMaxPassBytes, 2}, {LogWatcher::kMaxPassBytes * 3 + 5, 4}};
  for (const Case& c : cases) {
    std::filesystem::remove(log_);
    auto watcher = replayed(lines({kJoin}));
    const uint64_t start = watcher->bytes_read();
    std::filesystem::resize_file(log_, std::filesystem::file_size(log_) + c.hole);  // a hole of zeros
    append(log_, "\n" + kPack1 + "\n");
    for (uint64_t pass = 1; pass <= c.passes; ++pass) {
      const uint64_t before = watcher->bytes_read();
      ASSERT_TRUE(watcher->poll_once());
      EXPECT_LE(watcher->bytes_read() - before, LogWatcher::kMaxPassBytes + 8192) << c.hole << " pass " << pass;
    }
    EXPECT_EQ(watcher->bytes_read() - start, c.hole + kPack1.size() + 2) << c.hole;
    ASSERT_FALSE(events_.names().empty()) << c.hole;
    EXPECT_EQ(events_.names().front(), "draft-update") << c.hole;
    events_.list.clear();
  }
}

// A line the game is still writing is read once, however many passes it spans: each
// pass reads only what was added since the last, not the open line from its start.
TEST_F(LogWatcherTest, AnUnfinishedLineIsReadOnceAcrossPasses) {
  struct Case {
    const char* name;
    std::string line;  // without its line feed
    int pieces;
  };
  const Case cases[] = {
      {"a short line in three pieces", "[UnityCrossThreadLogger]" + std::string(100, 'h'), 3},
      {"4 MiB without a line feed over 64 passes", "[UnityCrossThreadLogger]" + std::string(4 << 20, 'x'), 64},
      {"a line longer than the read buffer, byte by byte at its end", std::string(9000, 'y'), 9000 / 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log_);
    SetUp();
    auto watcher = replayed(lines({kJoin}));
    const uint64_t read_before = watcher->bytes_read();
    const size_t piece = (c.line.size() + c.pieces - 1) / c.pieces;
    for (size_t at = 0; at < c.line.size(); at += piece) {
      append(log_, std::string_view(c.line).substr(at, piece));
      ASSERT_TRUE(watcher->poll_once());
      ASSERT_TRUE(events_.list.empty());
    }
    append(log_, "\n" + kPack1 + "\n");
    ASSERT_TRUE(watcher->poll_once());
    EXPECT_EQ(watcher->bytes_read() - read_before, c.line.size() + kPack1.size() + 2) << "every byte read once";
    EXPECT_EQ(watcher->position(), std::filesystem::file_size(log_));
    EXPECT_EQ(events_.names(), (std::vector<std::string>{"draft-update", "activity-update"}));
    events_.list.clear();
  }
}

TEST_F(LogWatcherTest, ALogCutBackInsideTheOpenLineGathersThatLineAgain) {
  auto watcher = replayed(lines({kJoin}));
  const uint64_t start = watcher->position();
  append(log_, std::string(5000, 'z'));
  ASSERT_TRUE(watcher->poll_once());
  std::filesystem::resize_file(log_, start);  // the open line rewritten
  append(log_, kPack1 + "\n");
  ASSERT_TRUE(watcher->poll_once());
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"draft-update", "activity-update"}));
  EXPECT_EQ(watcher->position(), std::filesystem::file_size(log_));
}

TEST_F(LogWatcherTest, ALineOfInvalidUtf8IsReadWithReplacementsAndNothingStalls) {
  auto watcher = replayed(lines({kJoin}));
  append(log_, "[UnityCrossThreadLogger]\xff\xfe broken \xc3\n" + kPack1 + "\n");
  ASSERT_TRUE(watcher->poll_once());
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"draft-update", "activity-update"}));
  EXPECT_EQ(watcher->position(), std::filesystem::file_size(log_));
}

TEST_F(LogWatcherTest, ALogTruncatedOrReplacedIsReadAgainFromItsStartWithEvents) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
  };
  const Case cases[] = {
      {"truncated", [](const std::filesystem::path& log) { std::filesystem::resize_file(log, 0); }},
      {"replaced by a longer file",
       [](const std::filesystem::path& log) {
         auto other = log.parent_path() / "new.log";
         append(other, std::string(4096, ' ') + "\n");
         std::filesystem::rename(other, log);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto watcher = replayed(lines({kJoin, kPack1, kPick1, kCompleted}));
    c.change(log_);
    append(log_, kPack2 + "\n");
    ASSERT_TRUE(watcher->poll_once());
    EXPECT_EQ(events_.names(), (std::vector<std::string>{"draft-update", "activity-update"}));
    EXPECT_EQ(watcher->position(), std::filesystem::file_size(log_));
    events_.list.clear();
  }
}

// The game moves its log aside at start. A pick it wrote to the old log just before, and
// not yet read, still counts: the old log's rest is read before the new log's lines.
TEST_F(LogWatcherTest, TheLastLinesOfALogMovedAsideAreReadBeforeTheNewLog) {
  auto watcher = replayed(lines({kJoin, kPack1}));
  append(log_, kPick1 + "\n");
  std::filesystem::rename(log_, dir_ / "Player-prev.log");
  append(log_, kPack2 + "\n");
  ASSERT_TRUE(watcher->poll_once());
  std::lock_guard lock(engine_->mutex);
  EXPECT_EQ(engine_->pool, (std::vector<uint32_t>{92098}));
  ASSERT_TRUE(engine_->draft);
  EXPECT_EQ(engine_->draft->pick_label, "Pack 1 Pick 2");
}

TEST_F(LogWatcherTest, TheLogTheLookupNamesLaterIsFollowedFromItsStartWithEvents) {
  auto watcher = replayed(lines({kJoin, kPack1, kPick1, kCompleted}));
  const std::filesystem::path first = log_;
  const std::filesystem::path other = dir_ / "other launcher" / "Player.log";
  std::filesystem::create_directories(other.parent_path());
  append(other, lines({kJoin, kPack1}));
  // A lookup that finds nothing, or a path with nothing readable, keeps the log open.
  for (const std::filesystem::path& found : {std::filesystem::path(), dir_ / "missing.log", dir_.path()}) {
    log_ = found;
    for (int pass = 0; pass < LogWatcher::kLogLookupPasses; ++pass) ASSERT_TRUE(watcher->poll_once());
  }
  log_ = other;
  for (int pass = 1; pass < LogWatcher::kLogLookupPasses; ++pass) ASSERT_TRUE(watcher->poll_once());
  EXPECT_TRUE(events_.list.empty()) << "the lookup waits for its pass";
  append(first, kPack2 + "\n");
  ASSERT_TRUE(watcher->poll_once());
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"draft-update", "activity-update"}));
  EXPECT_EQ(watcher->position(), std::filesystem::file_size(other));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find(other.string()), std::string::npos) << reports_[0];
  {
    std::lock_guard lock(engine_->mutex);
    EXPECT_EQ(engine_->log_status.path, other);
    EXPECT_EQ(engine_->log_status.state, "open");
  }
  // The old log is no longer read: its new line made no event.
  events_.list.clear();
  append(other, kPack2 + "\n");
  ASSERT_TRUE(watcher->poll_once());
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"draft-update"}));
}

TEST_F(LogWatcherTest, ALogCreatedLaterIsReplayedOnceItExists) {
  auto watcher = make_watcher();
  EXPECT_FALSE(watcher->poll_once());
  EXPECT_TRUE(events_.list.empty());
  {
    std::lock_guard lock(engine_->mutex);
    EXPECT_TRUE(engine_->replaying);
  }
  append(log_, lines({kJoin, kPack1}));
  EXPECT_TRUE(watcher->poll_once());
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"draft-update", "activity-update"}));
}

TEST_F(LogWatcherTest, ARankLineBeforeAnyTimestampCarriesTheTimeItIsRead) {
  auto watcher = replayed(lines({kRank}));
  std::lock_guard lock(engine_->mutex);
  ASSERT_FALSE(engine_->ranks.points.empty());
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now.time_since_epoch()).count();
  EXPECT_EQ(engine_->ranks.points.back().captured_at_ms, static_cast<uint64_t>(now_ms));
}

TEST_F(LogWatcherTest, AFailingLineIsReportedOnceAndTheNextLinesGoOn) {
  append(log_, lines({kJoin}));
  int sent = 0;
  auto watcher = make_watcher([&](std::string_view event, std::string_view) {
    if (++sent == 2) throw std::runtime_error("page gone");
    events_.list.emplace_back(event, "");
  });
  ASSERT_TRUE(watcher->poll_once());  // the catch-up's activity-update
  append(log_, lines({kPack1, kPack2}));
  ASSERT_TRUE(watcher->poll_once());
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("page gone"), std::string::npos);
  // The first pack's line stopped at its failed event; the second pack's line ran whole.
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"activity-update", "draft-update", "activity-update"}));
  EXPECT_EQ(watcher->position(), std::filesystem::file_size(log_));
}

// A log emptied and written again between two passes is read from its start whatever
// its new size: the lines before the old position are not lost.
TEST_F(LogWatcherTest, ALogWrittenAgainIsReadFromItsStartWhateverItsNewSize) {
  const std::string padding = std::string(2000, 'x') + "\n";
  const std::string rewritten = lines({kJoin, kPack1, kPick1, kPack2});
  auto rewrite = [](const std::filesystem::path& log, const std::string& text) {
    std::ofstream out(log, std::ios::binary | std::ios::trunc);  // the same file, emptied
    out << text;
  };
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
  };
  const Case cases[] = {
      {"appended normally", [&](const std::filesystem::path& log) { append(log, lines({kPick1, kPack2})); }},
      {"emptied and written shorter", [&](const std::filesystem::path& log) { rewrite(log, rewritten); }},
      {"emptied and written past its old size",
       [&](const std::filesystem::path& log) { rewrite(log, rewritten + padding + padding); }},
      {"replaced by a new file",
       [&](const std::filesystem::path& log) {
         const auto other = log.parent_path() / "next.log";
         append(other, rewritten + padding + padding);
         std::filesystem::rename(other, log);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::filesystem::remove(log_);
    auto watcher = replayed(lines({kJoin, kPack1}) + padding);
    c.change(log_);
    ASSERT_TRUE(watcher->poll_once());
    EXPECT_EQ(watcher->position(), std::filesystem::file_size(log_));
    std::lock_guard lock(engine_->mutex);
    EXPECT_EQ(engine_->pool, std::vector<uint32_t>{92098}) << "the pick before the old position was read";
    ASSERT_TRUE(engine_->draft);
    EXPECT_EQ(engine_->draft->pick_label, "Pack 1 Pick 2");
  }
}

// Events gathered from the watcher's own thread; a test waits for the one it needs.
class WatchedEvents {
 public:
  EventSink sink() {
    return [this](std::string_view event, std::string_view payload) {
      std::lock_guard lock(mutex_);
      if (event == "draft-update") labels_.push_back(nlohmann::json::parse(payload).value("pick_label", ""));
      changed_.notify_all();
    };
  }
  // Whether a draft update with that pick label came. The limit only ends a test that
  // failed: a watcher that works answers long before it.
  bool wait_for_pick(const std::string& label) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(2),
                             [&] { return std::find(labels_.begin(), labels_.end(), label) != labels_.end(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> labels_;
};

// The running watcher reads a change of its log when the change is reported: with the
// timed passes an hour apart, only the report can bring the line in. Where changes are
// not reported, the timed passes read it.
TEST_F(LogWatcherTest, TheRunningWatcherReadsTheLogWhenItChanges) {
  struct Case {
    const char* name;
    bool watch_changes;
    std::chrono::milliseconds interval;
    bool log_at_start;
    std::function<void(const std::filesystem::path&)> change;
  };
  const std::string draft = lines({kJoin, kPack1, kPick1, kPack2});
  const Case cases[] = {
      {"a line appended", true, std::chrono::hours(1), true,
       [](const std::filesystem::path& log) { append(log, lines({kPick1, kPack2})); }},
      {"the log moved aside and a new one begun", true, std::chrono::hours(1), true,
       [&](const std::filesystem::path& log) {
         std::filesystem::rename(log, log.parent_path() / "Player-prev.log");
         append(log, draft);
       }},
      {"the log created after the start", true, std::chrono::hours(1), false,
       [&](const std::filesystem::path& log) { append(log, draft); }},
      {"changes not reported: the timed passes", false, std::chrono::milliseconds(20), true,
       [](const std::filesystem::path& log) { append(log, lines({kPick1, kPack2})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::filesystem::remove(log_);
    if (c.log_at_start) append(log_, lines({kJoin, kPack1}));
    WatchedEvents events;
    LogWatcherOptions options;
    options.log_path = [this] { return log_; };
    options.report = [](std::string_view) {};
    options.watch_changes = c.watch_changes;
    options.poll_interval = options.open_retry_interval = options.reported_poll_interval = c.interval;
    LogWatcher watcher(*engine_, events.sink(), std::move(options));
    std::stop_source stop;
    std::thread thread([&] { watcher.run(stop.get_token()); });
    // The catch-up (or, without a log, the first attempt to open it) has passed once
    // the engine no longer replays, or the status says the log is awaited.
    if (c.log_at_start) {
      ASSERT_TRUE(events.wait_for_pick("Pack 1 Pick 1"));
    } else {
      for (bool waiting = false; !waiting; std::this_thread::yield()) {
        std::lock_guard lock(engine_->mutex);
        waiting = engine_->log_status.state == "waiting";
      }
    }
    c.change(log_);
    EXPECT_TRUE(events.wait_for_pick("Pack 1 Pick 2"));
    stop.request_stop();
    thread.join();
  }
}

// Answers from the network wake the running watcher, as the request worker does after
// each delivered answer: the views are drawn again at once, not at the next timed pass.
TEST_F(LogWatcherTest, AnswersWakeTheRunningWatcher) {
  append(log_, lines({kJoin, kPack1}));
  WatchedEvents events;
  LogWatcherOptions options;
  options.log_path = [this] { return log_; };
  options.report = [](std::string_view) {};
  options.poll_interval = options.open_retry_interval = options.reported_poll_interval = std::chrono::hours(1);
  LogWatcher watcher(*engine_, events.sink(), std::move(options));
  std::stop_source stop;
  std::thread thread([&] { watcher.run(stop.get_token()); });
  ASSERT_TRUE(events.wait_for_pick("Pack 1 Pick 1"));
  auto answers_waiting = [this] {
    std::lock_guard lock(engine_->mutex);
    return engine_->answers_arrived;
  };
  {
    // The watcher set its wake-up before its first pass, which sent the pack.
    std::lock_guard lock(engine_->mutex);
    const bool wired = static_cast<bool>(engine_->wake_log_watcher);
    EXPECT_TRUE(wired);
    engine_->answers_arrived = wired;
    if (wired) engine_->wake_log_watcher();
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);  // only ends a failed test
  while (answers_waiting() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  EXPECT_FALSE(answers_waiting()) << "the watcher handled the answers";
  stop.request_stop();
  thread.join();
  std::lock_guard lock(engine_->mutex);
  EXPECT_FALSE(engine_->wake_log_watcher) << "no wake-up left behind";
}

TEST(DraftCompletedLine, KnowsItsThreeSpellings) {
  EXPECT_TRUE(is_draft_completed_line(R"(x {"DraftStatus":"Completed"})"));
  EXPECT_TRUE(is_draft_completed_line(R"(x {"Payload":"{\"DraftStatus\":\"Completed\"}"})"));
  EXPECT_TRUE(is_draft_completed_line("==> DraftCompleteDraft {}"));
  EXPECT_FALSE(is_draft_completed_line(R"({"DraftStatus": "Completed"})"));
}

}  // namespace
}  // namespace quor::app

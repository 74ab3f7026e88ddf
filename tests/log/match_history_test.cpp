#include "log/match_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <functional>
#include <memory>
#include <mutex>

#include "log/game_state.h"
#include "log/line_text.h"
#include "log/match_history_reply.h"
#include "log/rank_line.h"
#include "util/unicode.h"
#include "log_test_data.h"
#include "support/temp_dir.h"

namespace quor::log {
namespace {

MatchResultEvent result(std::string match_id, std::optional<uint64_t> timestamp, std::string reason = "ResultReason_Game") {
  MatchResultEvent event;
  event.match_id = std::move(match_id);
  event.timestamp = timestamp;
  event.event_id = "QuickDraft_ABC_20240101";
  event.player_name = "Me";
  event.opponent_name = "Them";
  event.reason = std::move(reason);
  event.team_id = 1;
  event.winning_team_id = 1;
  event.games_won = 2;
  event.games_lost = 1;
  event.won = true;
  return event;
}

MatchRecord stored(std::string id, uint64_t completed_at_ms) {
  return MatchRecord{std::move(id), completed_at_ms, "Me", "Them", "Deck", "Ladder", "Ranked", "Ranked", false, 0, 2,
                     "Concede"};
}

class MatchHistoryTest : public ::testing::Test {
 protected:
  MatchHistory load() { return load_match_history(dir_.path()); }
  std::string file_text() const { return quor::testing::TempDir::read(dir_ / "matches.json"); }
  std::vector<std::filesystem::path> set_aside_files() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      if (entry.path().filename().string().starts_with("matches.json.unreadable-")) found.push_back(entry.path());
    }
    return found;
  }

  quor::testing::TempDir dir_;
};

// Every match end rewrote the whole file under the data lock: 800 matches with the
// longest names wrote 3.47 GB in 46 s. With a writer the caller only hands over the
// records; the file is made and written on the writer's thread, a burst of match ends
// is written once, and the file stays the array that older installs read.
TEST_F(MatchHistoryTest, AWriterSavesAwayFromTheCallerAndABurstWritesOnce) {
  MatchHistory history = load();
  for (int n = 0; n < 5000; ++n) history.records.push_back(stored("old" + std::to_string(n), 10));
  std::mutex gate;
  std::unique_lock shut(gate);
  int writes = 0;
  history.writer = std::make_unique<HistoryWriter>([&] {
    std::lock_guard passed(gate);
    ++writes;
  });
  // The first save is taken up and held at the gate; the next ones wait behind it as one.
  EXPECT_TRUE(record_match_result(history, result("m1", 1000), "D"));
  EXPECT_TRUE(record_match_result(history, result("m2", 2000), "D"));
  EXPECT_TRUE(record_match_result(history, result("m3", 3000), "D"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "matches.json"));
  shut.unlock();
  history.writer->flush();
  EXPECT_LE(writes, 2);
  auto read = read_match_records(file_text());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size(), kMaxMatchRecords);
  EXPECT_EQ(read->front().id, "m3");
  EXPECT_EQ(*read, history.records);

  // The writer's end writes what still waits.
  EXPECT_TRUE(record_match_result(history, result("m4", 4000), "D"));
  history.writer.reset();
  EXPECT_EQ(read_match_records(file_text())->front().id, "m4");
}

TEST_F(MatchHistoryTest, RecordsEachMatchOnceAndWritesTheFile) {
  MatchHistory history = load();
  EXPECT_TRUE(history.records.empty());
  EXPECT_TRUE(record_match_result(history, result("m1", 1700000000000), "Draft Deck"));
  const std::string expected = R"([
  {
    "id": "m1",
    "completed_at_ms": 1700000000000,
    "player_name": "Me",
    "opponent_name": "Them",
    "deck_name": "Draft Deck",
    "event_id": "QuickDraft_ABC_20240101",
    "match_kind": "Limited",
    "queue_kind": "Quick Draft",
    "won": true,
    "games_won": 2,
    "games_lost": 1,
    "reason": "Game"
  }
])";
  EXPECT_EQ(file_text(), expected);
  EXPECT_EQ(load().records, history.records);

  // The same match again (a replayed line): dropped, file untouched.
  std::filesystem::remove(dir_ / "matches.json");
  EXPECT_FALSE(record_match_result(history, result("m1", 1700000000001), "Other"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "matches.json"));
  EXPECT_FALSE(record_match_result(history, result("", 5), "Deck"));
  EXPECT_EQ(history.records.size(), 1u);
}

TEST_F(MatchHistoryTest, BuildsRecordsFromEvents) {
  struct Case {
    std::string reason;
    std::string stored_reason;
  };
  const Case reasons[] = {{"ResultReason_ResultReason_Game", "Game"},
                          {"Concede", "Concede"},
                          {"ResultReason_", ""},
                          {"XResultReason_Game", "XResultReason_Game"}};
  MatchHistory history = load();
  int n = 0;
  for (const Case& c : reasons) {
    record_match_result(history, result("r" + std::to_string(n++), std::nullopt, c.reason), "");
    EXPECT_EQ(history.records.back().reason, c.stored_reason);
    EXPECT_EQ(history.records.back().deck_name, "Unknown deck");
    EXPECT_EQ(history.records.back().completed_at_ms, 0u);
  }
}

TEST_F(MatchHistoryTest, KeepsTheNewest5000NewestFirst) {
  MatchHistory history = load();
  record_match_result(history, result("old", 10), "D");
  record_match_result(history, result("new", 30), "D");
  record_match_result(history, result("tie", 10), "D");  // after the older entry of the same time
  std::vector<std::string> ids;
  for (const MatchRecord& record : history.records) ids.push_back(record.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"new", "old", "tie"}));

  history.records.clear();
  for (size_t i = 0; i < kMaxMatchRecords; ++i) history.records.push_back(stored("m" + std::to_string(i), 1000 + i));
  std::ranges::reverse(history.records);
  EXPECT_TRUE(record_match_result(history, result("oldest", 0), "D"));  // dropped at once, still true
  EXPECT_EQ(history.records.size(), kMaxMatchRecords);
  EXPECT_EQ(history.records.back().id, "m0");
  EXPECT_EQ(read_match_records(file_text())->size(), kMaxMatchRecords);

  EXPECT_TRUE(record_match_result(history, result("newest", 99999), "D"));
  EXPECT_EQ(history.records.front().id, "newest");
  EXPECT_EQ(history.records.back().id, "m1");
}

// A name from the log is kept to a few hundred characters where it is read, on a
// character boundary: a 30 MB opponent name once went to the history file and into
// every history reply.
TEST_F(MatchHistoryTest, NamesFromTheLogAreBoundedWhereTheyAreRead) {
  // "é" is two bytes: an odd byte in front puts every byte limit inside a character.
  const std::string huge = "x" + [] {
    std::string text;
    for (int i = 0; i < 2'000'000; ++i) text += "\xC3\xA9";
    return text;
  }();
  auto players = [](const std::string& me, const std::string& them, const std::string& event) {
    return R"([{"playerName":")" + me + R"(","systemSeatId":1,"teamId":1,"eventId":")" + event +
           R"("},{"playerName":")" + them + R"(","systemSeatId":2,"teamId":2}])";
  };
  auto end_line = [](const std::string& reserved, const std::string& match_id, const std::string& reason) {
    return R"([UnityCrossThreadLogger]{"matchGameRoomStateChangedEvent":{"gameRoomInfo":{"gameRoomConfig":{"reservedPlayers":)" +
           reserved + R"(},"stateType":"MatchGameRoomStateType_MatchCompleted","finalMatchResult":{"matchId":")" + match_id +
           R"(","resultList":[{"scope":"MatchScope_Match","winningTeamId":1,"reason":")" + reason + R"("}]}}}})";
  };
  auto match = [&](const std::string& line) { return handle_match_result_line(line, 1).value_or(MatchResultEvent{}); };
  auto tracker_after = [](const std::string& line) {
    GameStateTracker tracker;
    handle_deck_and_game_line(tracker, line);
    return tracker;
  };
  struct Case {
    std::string name;
    std::function<std::string()> read;
  };
  const Case cases[] = {
      {"player", [&] { return match(end_line(players(huge, "O", "E"), "m", "R")).player_name; }},
      {"opponent", [&] { return match(end_line(players("P", huge, "E"), "m", "R")).opponent_name; }},
      {"event id at the match end", [&] { return match(end_line(players("P", "O", huge), "m", "R")).event_id; }},
      {"match id", [&] { return match(end_line(players("P", "O", "E"), huge, "R")).match_id; }},
      {"result reason", [&] { return match(end_line(players("P", "O", "E"), "m", huge)).reason; }},
      {"deck",
       [&] {
         return tracker_after(R"({"CurrentModule":"CreateMatch","CourseDeckSummary":{"Name":")" + huge +
                              R"("},"CourseDeck":{"MainDeck":[{"cardId":101,"quantity":2}]}})")
             .deck_name;
       }},
      {"event id at the game start",
       [&] {
         return tracker_after(R"({"matchGameRoomStateChangedEvent":{"stateType":"MatchGameRoomStateType_Playing","x":{"eventId":")" +
                              huge + R"("}}})")
             .event_id;
       }},
      {"rank class",
       [&] {
         auto update = handle_rank_line(
             R"([UnityCrossThreadLogger]<== Rank_GetCombinedRankInfo {"constructedSeasonOrdinal":91,"constructedClass":")" +
             huge + R"(","limitedSeasonOrdinal":91,"limitedClass":"Gold"})");
         return update ? update->constructed.rank_class : std::string();
       }},
  };
  const std::string expected(util::cut_to_characters(huge, kMaxLogNameCharacters));
  ASSERT_EQ(expected.size(), 1 + 2 * (kMaxLogNameCharacters - 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(), expected);
  }

  // A history file written before the bound is read back bounded, and its reply stays small.
  MatchRecord record = stored("m1", 5);
  record.opponent_name = huge;
  record.deck_name = huge;
  ASSERT_TRUE(quor::testing::TempDir::read(dir_.write("matches.json", write_match_records({&record, 1}))).size() >
              huge.size());
  MatchHistory history = load();
  ASSERT_EQ(history.records.size(), 1u);
  EXPECT_EQ(history.records[0].opponent_name, expected);
  EXPECT_EQ(history.records[0].deck_name, expected);
  EXPECT_EQ(history.records[0].player_name, "Me");
  EXPECT_LT(write_match_history_reply(get_match_history(history.records, {})).size(), 4096u);
}

TEST_F(MatchHistoryTest, ReadsOnlyWellFormedFiles) {
  const std::string record =
      R"("id":"m","completed_at_ms":18446744073709551615,"player_name":"Ünïcode \"q\"","opponent_name":"O","deck_name":"D","event_id":"E","match_kind":"K",)"
      R"("won":false,"games_won":4294967295,"games_lost":0,"reason":"R")";
  auto without_queue = read_match_records(" \r\n\t[{" + record + R"(,"extra":[1,{"x":2}]}])" + "\n");
  ASSERT_TRUE(without_queue) << without_queue.error();
  EXPECT_EQ(without_queue->at(0).queue_kind, "");
  EXPECT_EQ(without_queue->at(0).player_name, "Ünïcode \"q\"");
  EXPECT_EQ(without_queue->at(0).completed_at_ms, UINT64_MAX);

  const std::string bad[] = {
      "[{" + record + R"(,"won":true}])",                         // a declared key twice
      "[{" + record + R"(,"extra":1,"extra":2}])",                // any key twice
      "[{" + record.substr(0, record.find(R"(,"reason")")) + "}]", // no reason
      "[{" + record + "}] x",                                      // trailing text
      "{" + record + "}",                                          // not a list
      R"([{"id":"m","completed_at_ms":-1}])",
      "[{" + std::string(record).replace(record.find("4294967295"), 10, "4294967296") + "}]",
      "[{" + std::string(record).replace(record.find("false"), 5, "0") + "}]",
      "[{" + record + "},5]",
      "",
  };
  for (const std::string& text : bad) EXPECT_FALSE(read_match_records(text)) << text;
  EXPECT_TRUE(read_match_records("[]")->empty());
}

TEST_F(MatchHistoryTest, UnreadableFileIsMovedAsideNotOverwritten) {
  const std::string damaged = R"([{"id":"m1","completed_at_ms":5}])";  // a record lacking keys
  dir_.write("matches.json", damaged);
  MatchHistory history = load();
  EXPECT_TRUE(history.records.empty());
  // Moved at once: the next start finds no damaged file, only the new history.
  auto aside = set_aside_files();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(history.file.set_aside_as, aside[0]);
  EXPECT_FALSE(history.file.unreadable_on_disk);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "matches.json"));

  EXPECT_TRUE(record_match_result(history, result("m2", 7), "D"));
  EXPECT_EQ(quor::testing::TempDir::read(aside[0]), damaged);
  EXPECT_EQ(read_match_records(file_text())->size(), 1u);

  // Later saves replace the new file as usual.
  EXPECT_TRUE(record_match_result(history, result("m3", 8), "D"));
  EXPECT_EQ(set_aside_files().size(), 1u);
  EXPECT_EQ(load().records.size(), 2u);
}

TEST_F(MatchHistoryTest, MissingFileAndFailedSaves) {
  MatchHistory missing = load();
  EXPECT_FALSE(missing.file.unreadable_on_disk);

  // A save that cannot be written is ignored; the record stays in memory.
  MatchHistory nowhere = load_match_history(dir_ / "no-such-folder");
  EXPECT_TRUE(record_match_result(nowhere, result("m1", 1), "D"));
  EXPECT_EQ(nowhere.records.size(), 1u);
}

// The real match room end to end: the tracker knows the seat, the end line gives the
// result, and the match is recorded.
TEST_F(MatchHistoryTest, RecordsARealMatch) {
  std::string log = testing::read_gzip_test_file("tabi-cat-room.log.gz");
  GameStateTracker tracker = new_game_state_tracker();
  MatchHistory history = load();
  for (std::string_view line : testing::split_lines(log)) {
    std::optional<MatchResultEvent> event;
    std::string deck_name;
    if (is_match_end_line(line)) {
      GameSnapshot before = game_state_snapshot(tracker);
      event = handle_match_result_line(line, before.my_seat);
      deck_name = before.deck_name;
    }
    bool handled = handle_deck_and_game_line(tracker, line);
    if (handled && event && !game_state_snapshot(tracker).in_game) {
      EXPECT_TRUE(record_match_result(history, std::move(*event), deck_name));
    }
  }
  ASSERT_EQ(history.records.size(), 1u);
  EXPECT_EQ(history.records[0], (MatchRecord{"202d2b4e-725b-4dc9-b663-dbc51bb60ab4", 1784749374302, "Chasparos",
                                             "Tabi_Cat", "Deck", "Play", "Play", "Play", true, 1, 0, "Concede"}));
}

}  // namespace
}  // namespace quor::log

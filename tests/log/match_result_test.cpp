#include "log/match_result.h"

#include <gtest/gtest.h>

#include <string>

#include "log/game_state.h"
#include "log_test_data.h"

namespace quor::log {
namespace {

// A match-end line; `results` is the JSON array of "resultList", `extra` adds members
// to the line's object.
std::string end_line(const std::string& results, const std::string& players = "", const std::string& extra = "") {
  std::string reserved = players.empty()
                             ? R"([{"playerName":"Me","systemSeatId":1,"teamId":1,"eventId":"QuickDraft_ABC"},
                                   {"playerName":"Them","systemSeatId":2,"teamId":2,"eventId":"QuickDraft_ABC"}])"
                             : players;
  return "[UnityCrossThreadLogger]{" + extra + R"("matchGameRoomStateChangedEvent":{"gameRoomInfo":{"gameRoomConfig":{"reservedPlayers":)" +
         reserved + R"(,"matchId":"config-id"},"stateType":"MatchGameRoomStateType_MatchCompleted","finalMatchResult":{"matchId":"final-id","resultList":)" +
         results + "}}}}";
}

const std::string kTwoToOneLoss =
    R"([{"scope":"MatchScope_Game","winningTeamId":1},{"scope":"MatchScope_Game","winningTeamId":2},
        {"scope":"MatchScope_Game","winningTeamId":1},{"scope":"MatchScope_Match","winningTeamId":2,"reason":"ResultReason_Concede"}])";

TEST(HandleMatchResultLine, ReadsTheUsersResult) {
  auto event = handle_match_result_line(end_line(kTwoToOneLoss, "", R"("timestamp":"+123",)"), 1);
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, (MatchResultEvent{123, "final-id", "QuickDraft_ABC", "Me", "Them", "ResultReason_Concede", 1, 2, 2,
                                      1, false}));

  // The other seat's view of the same line.
  auto theirs = handle_match_result_line(end_line(kTwoToOneLoss), 2);
  ASSERT_TRUE(theirs);
  EXPECT_TRUE(theirs->won);
  EXPECT_EQ(theirs->games_won, 1u);
  EXPECT_EQ(theirs->games_lost, 2u);
  EXPECT_EQ(theirs->opponent_name, "Me");
}

TEST(HandleMatchResultLine, DecidingResultAndGameScore) {
  // Without a match-scope result the last element decides.
  auto last = handle_match_result_line(
      end_line(R"([{"scope":"MatchScope_Game","winningTeamId":1,"reason":"ResultReason_Game"},{"scope":"Other","winningTeamId":1,"reason":"R"}])"), 1);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->won);
  EXPECT_EQ(last->reason, "R");
  // Game results whose winner is missing or fractional count neither way.
  auto uncounted = handle_match_result_line(
      end_line(R"([{"scope":"MatchScope_Game"},{"scope":"MatchScope_Game","winningTeamId":1.0},{"scope":"MatchScope_Match","winningTeamId":1}])"), 1);
  ASSERT_TRUE(uncounted);
  EXPECT_EQ(uncounted->games_won + uncounted->games_lost, 0u);

  EXPECT_FALSE(handle_match_result_line(end_line("[]"), 1));
  EXPECT_FALSE(handle_match_result_line(end_line(R"([{"scope":"MatchScope_Match","winningTeamId":"1"}])"), 1));
}

TEST(HandleMatchResultLine, TimestampForms) {
  struct Case {
    std::string member;
    std::optional<uint64_t> timestamp;
  };
  const Case cases[] = {
      {R"("timestamp":"+123",)", 123}, {R"("timestamp":123,)", 123},   {R"("timestamp":"-5",)", std::nullopt},
      {R"("timestamp":"12a",)", {}},   {R"("timestamp":-5,)", {}},    {R"("timestamp":1.5,)", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    auto event = handle_match_result_line(end_line(kTwoToOneLoss, "", c.member), 1);
    ASSERT_TRUE(event) << c.member;
    EXPECT_EQ(event->timestamp, c.timestamp) << c.member;
  }
}

TEST(HandleMatchResultLine, PlayersAndIds) {
  // Only the user's entry: the opponent is "Opponent"; so for an entry without a text name.
  auto alone = handle_match_result_line(end_line(kTwoToOneLoss, R"([{"systemSeatId":1,"teamId":1}])"), 1);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->opponent_name, "Opponent");
  EXPECT_EQ(alone->player_name, "");
  EXPECT_EQ(alone->event_id, "");
  auto nameless = handle_match_result_line(
      end_line(kTwoToOneLoss, R"([{"systemSeatId":2,"playerName":5},{"systemSeatId":1,"teamId":1}])"), 1);
  ASSERT_TRUE(nameless);
  EXPECT_EQ(nameless->opponent_name, "Opponent");

  // No seat known, no entry for the seat, or a team that is not an integer: no event.
  EXPECT_FALSE(handle_match_result_line(end_line(kTwoToOneLoss), std::nullopt));
  EXPECT_FALSE(handle_match_result_line(end_line(kTwoToOneLoss), 3));
  EXPECT_FALSE(handle_match_result_line(end_line(kTwoToOneLoss, R"([{"systemSeatId":1,"teamId":"1"}])"), 1));
  EXPECT_FALSE(handle_match_result_line(R"({"stateType":"MatchGameRoomStateType_Playing"})", 1));
  EXPECT_FALSE(handle_match_result_line("MatchGameRoomStateType_MatchCompleted {\"truncated\":", 1));

  // The final result's match id wins over the configuration's, even when it is not text.
  std::string no_final_id = end_line(R"([{"scope":"MatchScope_Match","winningTeamId":1}])");
  const std::string final_id = R"("matchId":"final-id",)";
  no_final_id.replace(no_final_id.find(final_id), final_id.size(), "");
  auto from_config = handle_match_result_line(no_final_id, 1);
  ASSERT_TRUE(from_config);
  EXPECT_EQ(from_config->match_id, "config-id");
  std::string number_id = end_line(R"([{"scope":"MatchScope_Match","winningTeamId":1}])");
  number_id.replace(number_id.find(R"("final-id")"), 10, "7");
  auto not_text = handle_match_result_line(number_id, 1);
  ASSERT_TRUE(not_text);
  EXPECT_EQ(not_text->match_id, "");
}

TEST(HandleMatchResultLine, ReadsARealMatchEnd) {
  std::string log = testing::read_gzip_test_file("tabi-cat-room.log.gz");
  std::string_view end = testing::split_lines(log).back();
  auto event = handle_match_result_line(end, 1);
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, (MatchResultEvent{1784749374302, "202d2b4e-725b-4dc9-b663-dbc51bb60ab4", "Play", "Chasparos",
                                      "Tabi_Cat", "ResultReason_Concede", 1, 1, 1, 0, true}));
}

TEST(ClassifyEventIds, MatchAndQueueKinds) {
  struct Case {
    std::string event_id;
    std::string match_kind;
    std::string queue_kind;
  };
  const Case cases[] = {
      {"QuickDraft_ABC_20240101", "Limited", "Quick Draft"},
      {"Quick_Draft_ABC", "Limited", "Quick Draft"},
      {"TradDraft_ABC", "Limited", "Traditional Draft"},
      {"TraditionalDraft_ABC", "Limited", "Traditional Draft"},
      {"PremierDraft_DSK_20260721", "Limited", "Premier Draft"},
      {"CompDraft_ABC", "Limited", "Premier Draft"},
      {"PickTwoDraft_OM1", "Limited", "PickTwoDraft_OM1"},
      {"Sealed_ABC", "Limited", "Sealed"},
      {"Ladder", "Ranked", "Ranked"},
      {"Traditional_Ranked", "Ranked", "Ranked"},
      {"Play", "Play", "Play"},
      {"PLAY", "Play", "Play"},
      {"Historic_Play", "Historic_Play", "Historic_Play"},
      {"Play_Brawl", "Play", "Play"},
      {"Playground", "Playground", "Playground"},
      {"DirectGame", "DirectGame", "DirectGame"},
      {"FriendlyChallenge", "FriendlyChallenge", "Direct Challenge"},
      {"", "Match", "Match"},
      {"\xC3\x89V\xC3\x89NEMENT_Draft", "Limited", "\xC3\x89V\xC3\x89NEMENT_Draft"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_match_kind(c.event_id), c.match_kind) << c.event_id;
    EXPECT_EQ(classify_queue_kind(c.event_id), c.queue_kind) << c.event_id;
  }
}

}  // namespace
}  // namespace quor::log

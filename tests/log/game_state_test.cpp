#include "log/game_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "log_test_data.h"

namespace quor::log {
namespace {

// A game-server line holding the given messages (a JSON array's elements).
std::string gre_line(const std::string& messages) {
  return "{\"greToClientEvent\":{\"greToClientMessages\":[" + messages + "]}}";
}

// One state message for seat 1 holding the given members of "gameStateMessage".
std::string state_message(const std::string& state, const std::string& seats = "[1]") {
  return "{\"type\":\"GREMessageType_GameStateMessage\",\"systemSeatIds\":" + seats + ",\"gameStateMessage\":{" +
         state + "}}";
}

std::string object(int64_t instance, uint32_t grp, const std::string& extra = "") {
  return "{\"instanceId\":" + std::to_string(instance) + ",\"grpId\":" + std::to_string(grp) + extra + "}";
}

std::string land(int64_t instance, uint32_t grp, int64_t zone, bool tapped, int64_t controller = 1) {
  return object(instance, grp,
                ",\"cardTypes\":[\"CardType_Land\"],\"zoneId\":" + std::to_string(zone) +
                    ",\"controllerSeatId\":" + std::to_string(controller) + ",\"isTapped\":" + (tapped ? "true" : "false"));
}

const std::string kZones =
    R"("zones":[{"zoneId":31,"type":"ZoneType_Hand","ownerSeatId":1,"objectInstanceIds":[]},
               {"zoneId":28,"type":"ZoneType_Battlefield","objectInstanceIds":[]},
               {"zoneId":32,"type":"ZoneType_Library","ownerSeatId":1,"objectInstanceIds":[1,2,3]}])";

class GameStateTest : public ::testing::Test {
 protected:
  bool feed(const std::string& line) { return handle_deck_and_game_line(tracker_, line); }
  GameSnapshot snapshot() const { return game_state_snapshot(tracker_); }

  GameStateTracker tracker_ = new_game_state_tracker();
};

TEST_F(GameStateTest, DeckCardsLineStartsAFreshPictureButKeepsGameAndEvent) {
  feed(R"({"matchGameRoomStateChangedEvent":{"stateType":"MatchGameRoomStateType_Playing","x":{"eventId":"QuickDraft_ABC"}}})");
  feed(gre_line(state_message(R"("gameObjects":[)" + object(5, 101) + "]," + kZones)));
  ASSERT_TRUE(tracker_.my_seat);

  EXPECT_TRUE(feed(R"(x {"deckMessage":{"deckCards":[101,101,102,4294967397]}})"));
  GameSnapshot after = snapshot();
  EXPECT_EQ(after.deck_counts, (std::unordered_map<uint32_t, uint32_t>{{101, 3}, {102, 1}}));
  EXPECT_EQ(after.deck_name, "Deck");
  EXPECT_TRUE(after.in_game);
  EXPECT_EQ(after.event_id, "QuickDraft_ABC");
  EXPECT_FALSE(after.my_seat);
  EXPECT_FALSE(after.library_count);
  EXPECT_TRUE(tracker_.instance_grp_ids.empty());

  tracker_.deck_name = "Named";
  feed(R"({"deckCards":[7]})");
  EXPECT_EQ(tracker_.deck_name, "Named");
}

TEST_F(GameStateTest, CourseDeckCountsOnlyWhenAMatchIsCreated) {
  const std::string course =
      R"("CourseDeckSummary":{"Name":"My Draft"},"CourseDeck":{"MainDeck":[{"cardId":101,"quantity":2},{"cardId":101,"quantity":1},{"cardId":103,"quantity":0},{"cardId":"104","quantity":1},{"cardId":105}]})";
  EXPECT_FALSE(feed(R"({"CurrentModule":"DeckSelect",)" + course + "}"));
  EXPECT_TRUE(tracker_.deck_counts.empty());

  tracker_.life_totals[1] = 20;
  EXPECT_TRUE(feed(R"({"CurrentModule":"CreateMatch","Course":{)" + course + "}}"));
  EXPECT_EQ(tracker_.deck_counts, (std::unordered_map<uint32_t, uint32_t>{{101, 3}, {103, 0}}));
  EXPECT_EQ(tracker_.deck_name, "My Draft");
  EXPECT_EQ(tracker_.life_totals.size(), 1u);  // the rest of the picture stays

  EXPECT_TRUE(feed(R"({"CurrentModule":"CreateMatch","CourseDeck":{"MainDeck":[{"cardId":9,"quantity":1}]}})"));
  EXPECT_EQ(tracker_.deck_name, "");
}

TEST_F(GameStateTest, LinesWithoutStateChangeNothing) {
  EXPECT_FALSE(feed(gre_line(R"({"type":"GREMessageType_UIMessage","gameStateMessage_":1})") + " gameStateMessage"));
  EXPECT_FALSE(feed("OnSceneLoaded for DuelScene"));
  EXPECT_FALSE(feed(R"({"greToClientEvent":{"greToClientMessages":{}}} gameStateMessage)"));
  EXPECT_FALSE(feed(R"({"greToClientEvent":{"greToClientMessages":[{"gameStateMessage":{})"));  // truncated
  EXPECT_FALSE(tracker_.in_game);
  EXPECT_TRUE(tracker_.instance_grp_ids.empty());
}

TEST_F(GameStateTest, LandsFollowTheirLatestState) {
  feed(gre_line(state_message(R"("gameInfo":{"superFormat":"SuperFormat_Limited"},"gameObjects":[)" +
                              object(10, 200, R"(,"cardTypes":["CardType_Creature"],"zoneId":28)") + "," +
                              land(11, 300, 28, true) + "," + land(12, 0, 31, false) + "]," + kZones)));
  EXPECT_TRUE(tracker_.in_game);
  EXPECT_EQ(tracker_.super_format, "SuperFormat_Limited");
  EXPECT_EQ(tracker_.instance_grp_ids.count(10), 1u);
  EXPECT_EQ(tracker_.lands.count(10), 0u);          // no land
  EXPECT_EQ(tracker_.instance_grp_ids.count(12), 0u);  // card id 0 is not a card
  ASSERT_EQ(tracker_.lands.count(12), 1u);             // but it is a land

  // Moving an existing land without repeating its card types; "isTapped" missing keeps the state.
  feed(gre_line(state_message(R"("gameObjects":[{"instanceId":11,"grpId":301,"zoneId":31}])")));
  EXPECT_EQ(tracker_.lands[11], (LandObject{1, 31, 301, true}));

  // A tapped annotation whose value is 0 untaps every land it names.
  feed(gre_line(state_message(
      R"("annotations":[{"type":["AnnotationType_TappedUntappedPermanent"],"affectedIds":[11,"x",99],
          "details":[{"key":"other","valueInt32":[1]},{"key":"tapped","valueInt32":[0]}]}])")));
  EXPECT_FALSE(tracker_.lands[11].tapped);
  const std::string tap_with = R"("annotations":[{"type":["AnnotationType_TappedUntappedPermanent"],"affectedIds":[11],"details":[{"key":"tapped","valueInt32":)";
  feed(gre_line(state_message(tap_with + "[5]}]}]")));
  EXPECT_TRUE(tracker_.lands[11].tapped);
  feed(gre_line(state_message(tap_with + "[]}]}]")));  // no value: the annotation is passed over
  EXPECT_TRUE(tracker_.lands[11].tapped);
}

TEST_F(GameStateTest, SeatComesFromTheMessageOrTheHandWithKnownCards) {
  // No seat ids in the message: the first hand whose objects have known cards decides.
  const std::string hands =
      R"("zones":[{"zoneId":41,"type":"ZoneType_Hand","ownerSeatId":2,"objectInstanceIds":[70]},
                  {"zoneId":31,"type":"ZoneType_Hand","ownerSeatId":1,"objectInstanceIds":[71,5]}])";
  feed(gre_line(state_message(R"("gameObjects":[)" + object(5, 101) + "]," + hands, "[]")));
  EXPECT_EQ(tracker_.my_seat, 1);
  EXPECT_EQ(tracker_.drawn, (std::vector<uint32_t>{101}));

  // A known seat is not replaced by a later message.
  feed(gre_line(state_message(R"("turnInfo":{})", "[2]")));
  EXPECT_EQ(tracker_.my_seat, 1);

  GameStateTracker other = new_game_state_tracker();
  handle_deck_and_game_line(other, gre_line(state_message(R"("gameObjects":[])", "[\"1\"]")));
  EXPECT_FALSE(other.my_seat);
}

TEST_F(GameStateTest, DrawsAndOpponentCardsAreCountedOncePerInstance) {
  feed(R"({"deckCards":[101,101,102,103]})");
  feed(gre_line(state_message(R"("gameObjects":[)" + object(5, 101) + "," + object(6, 101) + "," + object(7, 102) +
                              "," + object(8, 101) + "],"
                              R"("zones":[{"zoneId":31,"type":"ZoneType_Hand","ownerSeatId":1,"objectInstanceIds":[5,9]},
                                 {"zoneId":32,"type":"ZoneType_Library","ownerSeatId":1,"objectInstanceIds":[1,2,"x"]},
                                 {"zoneId":33,"type":"ZoneType_Graveyard","ownerSeatId":2,"objectInstanceIds":[40,41]}])")));
  // Instance 9 was seen in hand before its card was known: it is never appended.
  feed(gre_line(state_message(R"("gameObjects":[)" + object(9, 103) + "," + object(40, 500) + "],"
                              R"("zones":[{"zoneId":31,"type":"ZoneType_Hand","ownerSeatId":1,"objectInstanceIds":[5,6,7,8,9]},
                                 {"zoneId":28,"type":"ZoneType_Battlefield","objectInstanceIds":[40]},
                                 {"zoneId":33,"type":"ZoneType_Graveyard","ownerSeatId":2,"objectInstanceIds":[40]},
                                 {"zoneId":34,"type":"ZoneType_Library","ownerSeatId":2,"objectInstanceIds":[41]}])")));
  GameSnapshot seen = snapshot();
  EXPECT_EQ(seen.drawn, (std::vector<uint32_t>{101, 102, 101, 101}));  // newest first: 8, 7, 6, 5
  EXPECT_EQ(seen.opponent_seen, (std::vector<uint32_t>{500}));
  EXPECT_EQ(seen.library_count, 3u);
  // 101: three copies seen in hand against two in the deck; 103 (instance 9) counts as seen.
  EXPECT_EQ(seen.remaining_counts, (std::unordered_map<uint32_t, uint32_t>{{101, 0}, {102, 0}, {103, 0}}));
}

// The battlefield, stack and exile have no owner of their own: what the user owns there
// is not the opponent's.
TEST_F(GameStateTest, SharedZonesShowTheOpponentOnlyWhatTheUserDoesNotOwn) {
  feed(gre_line(state_message(
      R"("gameObjects":[)" + object(20, 301, R"(,"ownerSeatId":1)") + "," + object(21, 302, R"(,"ownerSeatId":2)") +
      "," + object(22, 303) + "," + object(23, 304, R"(,"ownerSeatId":1)") + "],"
      R"("zones":[{"zoneId":28,"type":"ZoneType_Battlefield","objectInstanceIds":[20,21,22]},
                  {"zoneId":27,"type":"ZoneType_Stack","objectInstanceIds":[23]},
                  {"zoneId":35,"type":"ZoneType_Graveyard","ownerSeatId":2,"objectInstanceIds":[21]}])")));
  ASSERT_EQ(tracker_.my_seat, 1);
  // The opponent's card and the one whose owner is not stated.
  EXPECT_EQ(snapshot().opponent_seen, (std::vector<uint32_t>{303, 302}));
}

// A card keeps being the same card when a zone change gives it a new instance id, and
// an ability on the stack is no card at all.
TEST_F(GameStateTest, OpponentCardsAreCountedOnceAcrossZoneChangesAndAbilitiesNot) {
  auto renamed = [](int64_t from, int64_t to) {
    return R"({"affectedIds":[)" + std::to_string(from) + R"(],"type":["AnnotationType_ObjectIdChanged"],"details":[)"
           R"({"key":"orig_id","type":"KeyValuePairValueType_int32","valueInt32":[)" + std::to_string(from) + "]},"
           R"({"key":"new_id","type":"KeyValuePairValueType_int32","valueInt32":[)" + std::to_string(to) + "]}]}";
  };
  const std::string owned_by_opponent = R"(,"ownerSeatId":2,"type":"GameObjectType_Card")";
  // Cast from the hand (60, never seen) onto the stack as 61, where an ability (62) of the
  // opponent's waits too.
  feed(gre_line(state_message(
      R"("gameObjects":[)" + object(61, 401, owned_by_opponent) + "," +
      object(62, 189490, R"(,"ownerSeatId":2,"type":"GameObjectType_Ability")") + "," +
      object(63, 96229, R"(,"ownerSeatId":2,"type":"GameObjectType_Token")") + "],"
      R"("annotations":[)" + renamed(60, 61) + "],"
      R"("zones":[{"zoneId":31,"type":"ZoneType_Hand","ownerSeatId":1,"objectInstanceIds":[]},
                  {"zoneId":27,"type":"ZoneType_Stack","objectInstanceIds":[61,62]},
                  {"zoneId":28,"type":"ZoneType_Battlefield","objectInstanceIds":[63]}])")));
  ASSERT_EQ(tracker_.my_seat, 1);
  // It resolves, dies (71), comes back to the hand (72) and is cast again (73); a second
  // copy of the card (80) is put straight onto the battlefield.
  feed(gre_line(state_message(R"("gameObjects":[)" + object(71, 401, owned_by_opponent) + "," +
                              object(73, 401, owned_by_opponent) + "," + object(80, 401, owned_by_opponent) + "],"
                              R"("annotations":[)" + renamed(61, 71) + "," + renamed(71, 72) + "," + renamed(72, 73) +
                              "],"
                              R"("zones":[{"zoneId":27,"type":"ZoneType_Stack","objectInstanceIds":[73]},
                                 {"zoneId":28,"type":"ZoneType_Battlefield","objectInstanceIds":[63,80]},
                                 {"zoneId":35,"type":"ZoneType_Graveyard","ownerSeatId":2,"objectInstanceIds":[71]}])")));
  EXPECT_EQ(snapshot().opponent_seen, (std::vector<uint32_t>{401, 96229, 401}));  // newest first: 80, 63, 61
}

TEST_F(GameStateTest, SnapshotOrdersLandsAndReadsLife) {
  feed(gre_line(state_message(
      R"("gameObjects":[)" + land(1, 300, 28, true) + "," + land(2, 200, 28, false) + "," + land(3, 100, 28, true) +
      "," + land(4, 250, 31, false) + "," + land(5, 150, 31, false) + "," + land(6, 50, 28, false, 2) +
      R"(],"players":[{"controllerSeatId":1,"lifeTotal":17},{"controllerSeatId":2,"lifeTotal":-3},{"controllerSeatId":3}],)" +
      kZones)));
  GameSnapshot view = snapshot();
  EXPECT_EQ(view.land_grp_ids, (std::vector<uint32_t>{50, 100, 150, 200, 250, 300}));
  EXPECT_EQ(view.battlefield_lands,
            (std::vector<std::pair<uint32_t, bool>>{{200, false}, {100, true}, {300, true}}));
  EXPECT_EQ(view.hand_lands, (std::vector<uint32_t>{150, 250}));
  EXPECT_EQ(view.my_life, 17);
  EXPECT_EQ(view.opponent_life, -3);

  GameStateTracker unseated = new_game_state_tracker();
  unseated.life_totals[1] = 20;
  EXPECT_FALSE(game_state_snapshot(unseated).my_life);
  EXPECT_FALSE(game_state_snapshot(unseated).opponent_life);
}

TEST_F(GameStateTest, GameStartAndMatchEnd) {
  EXPECT_TRUE(feed("[UnityCrossThreadLogger]STATE CHANGED MatchGameRoomStateType_Playing"));
  EXPECT_TRUE(tracker_.in_game);
  EXPECT_TRUE(feed(R"({"stateType":"MatchGameRoomStateType_Playing","reservedPlayers":[{"eventId":"Ladder"}]})"));
  EXPECT_EQ(tracker_.event_id, "Ladder");
  feed(R"({"deckCards":[1,2]})");

  EXPECT_TRUE(feed(R"({"stateType":"MatchGameRoomStateType_MatchCompleted"})"));
  GameSnapshot ended = snapshot();
  EXPECT_FALSE(ended.in_game);
  EXPECT_TRUE(ended.deck_counts.empty());
  EXPECT_EQ(ended.event_id, "");
}

// A hostile or damaged game-start line of 40,000 members whose names come in
// descending order, each holding the searched key: every member is a better hit than
// the one before. The search stays linear (it was quadratic: seconds for this line).
TEST_F(GameStateTest, AGameStartLineOfManyMembersInDescendingOrder) {
  std::string line = R"({"stateType":"MatchGameRoomStateType_Playing")";
  char name[8];
  for (int i = 39'999; i >= 0; --i) {
    std::snprintf(name, sizeof name, "%05d", i);
    line += std::string(",\"m") + name + R"(":{"eventId":"e)" + name + "\"}";
  }
  // The smallest name also comes twice: its last value holds.
  line += R"(,"m00000":{"eventId":"last"}})";
  ASSERT_GT(line.size(), 1'000'000u);
  EXPECT_TRUE(feed(line));
  EXPECT_EQ(tracker_.event_id, "last");
}

TEST(GameStateLines, RecognisesAssetManifestAndMatchEndLines) {
  EXPECT_TRUE(is_asset_manifest_line("[UnityCrossThreadLogger]Retrieving asset manifest for 1.2.3"));
  EXPECT_TRUE(is_asset_manifest_line("AssetBundleProvisioner:GetAvailableManifests start"));
  EXPECT_TRUE(is_asset_manifest_line("[Manifest]GET manifest pointer"));
  EXPECT_TRUE(is_asset_manifest_line("Manifest download complete"));
  EXPECT_FALSE(is_asset_manifest_line("manifest download complete"));
  EXPECT_TRUE(is_match_end_line(R"("stateType": "MatchGameRoomStateType_Concluded")"));
  EXPECT_FALSE(is_match_end_line(R"("stateType": "MatchGameRoomStateType_Playing")"));
}

// A real match room: the game start, the deck, every state message and the end.
TEST(GameStateRealLogs, FollowsARealMatchRoom) {
  std::string log = testing::read_gzip_test_file("tabi-cat-room.log.gz");
  std::vector<std::string_view> lines = testing::split_lines(log);
  ASSERT_TRUE(is_match_end_line(lines.back()));
  GameStateTracker tracker = new_game_state_tracker();
  for (size_t i = 0; i + 1 < lines.size(); ++i) handle_deck_and_game_line(tracker, lines[i]);

  GameSnapshot view = game_state_snapshot(tracker);
  EXPECT_TRUE(view.in_game);
  EXPECT_EQ(view.my_seat, 1);
  EXPECT_EQ(view.event_id, "Play");
  EXPECT_EQ(view.deck_name, "Deck");
  EXPECT_EQ(view.super_format, "SuperFormat_Constructed");
  uint32_t deck_size = 0;
  for (const auto& [card, count] : view.deck_counts) deck_size += count;
  EXPECT_EQ(deck_size, 60u);
  EXPECT_EQ(view.my_life, 17);
  EXPECT_EQ(view.opponent_life, 15);
  ASSERT_FALSE(view.drawn.empty());
  for (uint32_t card : view.drawn) EXPECT_TRUE(view.deck_counts.contains(card)) << card;
  EXPECT_FALSE(view.opponent_seen.empty());
  // The two decks share no card, so none of the user's own permanents and spells show up.
  for (uint32_t card : view.opponent_seen) EXPECT_FALSE(view.deck_counts.contains(card)) << card;
  EXPECT_FALSE(view.battlefield_lands.empty());

  EXPECT_TRUE(handle_deck_and_game_line(tracker, lines.back()));
  EXPECT_FALSE(tracker.in_game);
}

// One long real game: thousands of large state messages up to the match's end.
TEST(GameStateRealLogs, ReadsALongRealGame) {
  std::string log = testing::read_gzip_test_file("mega-strange-game.log.gz");
  GameStateTracker tracker = new_game_state_tracker();
  size_t taken = 0;
  std::optional<GameSnapshot> before_end;
  for (std::string_view line : testing::split_lines(log)) {
    if (!before_end && is_match_end_line(line)) before_end = game_state_snapshot(tracker);
    taken += handle_deck_and_game_line(tracker, line);
  }
  EXPECT_EQ(taken, 439u);  // 437 lines with state messages, the game start and the end
  ASSERT_TRUE(before_end);
  EXPECT_TRUE(before_end->in_game);
  EXPECT_EQ(before_end->my_seat, 1);
  EXPECT_TRUE(before_end->my_life);
  EXPECT_TRUE(before_end->opponent_life);
  EXPECT_FALSE(before_end->land_grp_ids.empty());
  // The opponent's cards as the game's records give them: 62 cards (each followed across its
  // zone changes), tokens included, no ability; never one of the user's 19 cards.
  std::map<uint32_t, int> opponent_copies;
  for (uint32_t card : before_end->opponent_seen) ++opponent_copies[card];
  EXPECT_EQ(opponent_copies, (std::map<uint32_t, int>{
                                 {67238, 4}, {95803, 9}, {95906, 4}, {95914, 4}, {95923, 1}, {95935, 4}, {95937, 4},
                                 {95940, 4}, {96144, 4}, {96149, 4}, {96150, 4}, {96153, 3}, {96156, 1}, {96158, 4},
                                 {96229, 4}, {96628, 2}, {96848, 1}, {97747, 1}}));
  EXPECT_FALSE(tracker.in_game);
}

}  // namespace
}  // namespace quor::log

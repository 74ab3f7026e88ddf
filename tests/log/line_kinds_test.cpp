#include "log/line_kinds.h"
#include "log/log_line.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_json.h"
#include "log_test_data.h"

namespace quor::log {
namespace {

using Kind = bool LineKinds::*;

LineKinds kinds_of(std::initializer_list<Kind> kinds) {
  LineKinds result;
  for (Kind kind : kinds) result.*kind = true;
  return result;
}

TEST(ClassifyLine, FindsEachKindByItsMarkers) {
  struct Case {
    std::string line;
    LineKinds expected;
  };
  const Case cases[] = {
      {R"({"constructedSeasonOrdinal":91,"limitedSeasonOrdinal":91})", kinds_of({&LineKinds::rank})},
      {R"({"constructedSeasonOrdinal":91})", {}},  // a rank line names both seasons
      {"[UnityCrossThreadLogger]Retrieving asset manifest for 1.2", kinds_of({&LineKinds::asset_manifest})},
      {"x AssetBundleProvisioner:GetAvailableManifests", kinds_of({&LineKinds::asset_manifest})},
      {"[Manifest]GET manifest pointer", kinds_of({&LineKinds::asset_manifest})},
      {"Manifest download complete", kinds_of({&LineKinds::asset_manifest})},
      {"manifest download complete", {}},
      {R"({"DraftPack":[1]})", kinds_of({&LineKinds::draft_pack})},
      {"BotDraftDraftPick", kinds_of({&LineKinds::bot_draft_pick})},
      {"Event_PlayerDraftMakePick", kinds_of({&LineKinds::player_draft_pick})},
      {"EventPlayerDraftMakePick", kinds_of({&LineKinds::player_draft_pick})},
      {"PlayerDraftMakePick", {}},
      {"EventJoin", kinds_of({&LineKinds::event_join})},
      {"Event_Join", kinds_of({&LineKinds::event_join})},
      {"Draft.Notify", kinds_of({&LineKinds::pack_notice})},
      {R"(x {"PackCards":"1"})", kinds_of({&LineKinds::pack_notice})},
      {"PackCards: 1", {}},
      {" \t[UnityCrossThreadLogger]==> Rank_Get {}", kinds_of({&LineKinds::request})},
      {"x [UnityCrossThreadLogger]==> Rank_Get", {}},
      {R"({"DraftStatus":"Completed"})", kinds_of({&LineKinds::draft_completed})},
      {R"({"Payload":"{\"DraftStatus\":\"Completed\"}"})", kinds_of({&LineKinds::draft_completed})},
      {R"({"DraftStatus": "Completed"})", {}},
      {"[UnityCrossThreadLogger]==> DraftCompleteDraft {}",
       kinds_of({&LineKinds::draft_completed, &LineKinds::request})},
      {"MatchGameRoomStateType_MatchCompleted", kinds_of({&LineKinds::match_end})},
      {R"("stateType": "MatchGameRoomStateType_Concluded")", kinds_of({&LineKinds::match_end})},
      {"MatchGameRoomStateType_Playing", kinds_of({&LineKinds::game_start})},
      {R"({"deckCards":[1]})", kinds_of({&LineKinds::deck})},
      {R"({"CourseDeck":{"MainDeck":[]}})", kinds_of({&LineKinds::deck})},
      {R"({"CourseDeck":{}})", {}},
      {R"({"greToClientEvent":{"greToClientMessages":[{"gameStateMessage":{}}]}})", kinds_of({&LineKinds::game_state})},
      {R"({"greToClientEvent":{}})", {}},
      // Markers cut short at either end of the line, or broken inside, count for nothing.
      {"raftPack DraftPac EventJoi greToClientEven", {}},
      // A marker byte that occurs again just before the marker, and a line of several kinds.
      {R"(DDraftPack EEventJoin {"deckCards":[1],"stateType":"MatchGameRoomStateType_Playing"})",
       kinds_of({&LineKinds::draft_pack, &LineKinds::event_join, &LineKinds::deck, &LineKinds::game_start})},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(LogLine(c.line).kinds(), c.expected) << c.line;
}

// The kinds as plain substring searches say them, for every line of the real logs.
LineKinds kinds_by_substrings(std::string_view line) {
  auto has = [&](std::string_view marker) { return line.find(marker) != std::string_view::npos; };
  LineKinds kinds;
  kinds.rank = has(R"("constructedSeasonOrdinal")") && has(R"("limitedSeasonOrdinal")");
  kinds.asset_manifest = has("Retrieving asset manifest") || has("AssetBundleProvisioner:GetAvailableManifests") ||
                         has("[Manifest]GET manifest pointer") || has("Manifest download complete");
  kinds.draft_pack = has("DraftPack");
  kinds.bot_draft_pick = has("BotDraftDraftPick");
  kinds.player_draft_pick = has("EventPlayerDraftMakePick") || has("Event_PlayerDraftMakePick");
  kinds.event_join = has("EventJoin") || has("Event_Join");
  kinds.pack_notice = has("Draft.Notify") || has(R"("PackCards")");
  kinds.request = line.starts_with("[UnityCrossThreadLogger]==> ");
  kinds.draft_completed =
      has(R"("DraftStatus":"Completed")") || has(R"(DraftStatus\":\"Completed\")") || has("==> DraftCompleteDraft");
  kinds.match_end = has("MatchGameRoomStateType_MatchCompleted") || has("MatchGameRoomStateType_Concluded");
  kinds.game_start = has("MatchGameRoomStateType_Playing");
  kinds.deck = has(R"("deckCards")") || (has(R"("CourseDeck")") && has(R"("MainDeck")"));
  kinds.game_state = has("greToClientEvent") && has("gameStateMessage");
  return kinds;
}

TEST(ClassifyLine, AgreesWithSubstringSearchesOnRealLogs) {
  const std::string logs[] = {testing::read_test_file("premier-draft.log"),
                              testing::read_gzip_test_file("tabi-cat-room.log.gz"),
                              testing::read_gzip_test_file("mega-strange-game.log.gz"),
                              testing::read_test_file("log_scanner_cases.jsonl")};
  size_t of_some_kind = 0;
  for (const std::string& log : logs) {
    for (std::string_view line : testing::split_lines(log)) {
      LogLine classified(line);
      ASSERT_EQ(classified.kinds(), kinds_by_substrings(classified.text())) << line.substr(0, 200);
      of_some_kind += classified.kinds() != LineKinds{};
    }
  }
  EXPECT_GT(of_some_kind, 500u);  // the comparison is not an empty one
}

TEST(LogLine, TrimsAndParsesItsObjectOnceForAllHandlers) {
  LogLine line(" \t[UnityCrossThreadLogger]x {\"a\":1} \r\n");
  EXPECT_EQ(line.text(), "[UnityCrossThreadLogger]x {\"a\":1}");
  const ParsedJson* object = line.object();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(integer_member(object->root(), "a"), 1);
  EXPECT_EQ(line.object(), object);

  EXPECT_EQ(LogLine("no object").object(), nullptr);
  EXPECT_EQ(LogLine(R"(x {"a":)").object(), nullptr);
}

}  // namespace
}  // namespace quor::log

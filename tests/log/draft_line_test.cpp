#include "log/draft_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log_json.h"
#include "log/line_text.h"
#include "log_test_data.h"

namespace quor::log {
namespace {

using Pack = DraftLogEvent::Pack;
using Pick = DraftLogEvent::Pick;
using Join = DraftLogEvent::Join;
using Request = DraftLogEvent::Request;

constexpr std::string_view kPrefix = "[UnityCrossThreadLogger]";

std::optional<DraftLogEvent> event(DraftLogEvent::Pack pack) { return DraftLogEvent{std::move(pack)}; }
std::optional<DraftLogEvent> event(DraftLogEvent::Pick pick) { return DraftLogEvent{std::move(pick)}; }
std::optional<DraftLogEvent> event(DraftLogEvent::Join join) { return DraftLogEvent{std::move(join)}; }
std::optional<DraftLogEvent> event(DraftLogEvent::Request request) { return DraftLogEvent{std::move(request)}; }

struct Case {
  std::string name;
  std::string line;
  std::optional<DraftLogEvent> expected;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(handle_draft_line(c.line), c.expected) << c.name;
}

TEST(HandleDraftLine, PacksFromPackPayloads) {
  run_cases({
      {"payload written as text, as bot drafts do",
       R"({"CurrentModule":"BotDraft","Payload":"{\"EventName\":\"QuickDraft_OTJ_20240426\",\"PackNumber\":0,\"PickNumber\":1,\"DraftPack\":[\"90586\",\"90628\"]}"})",
       event(Pack{0, 1, "QuickDraft_OTJ_20240426", {90586, 90628}})},
      {"text payload without its own event name falls back to the line",
       R"({"EventName":"Outer","Payload":"{\"PackNumber\":2,\"DraftPack\":[5]}"})", event(Pack{2, 0, "Outer", {5}})},
      {"text payload whose event name is not text gives an empty name",
       R"({"EventName":"Outer","Payload":"{\"EventName\":7,\"DraftPack\":[5]}"})", event(Pack{0, 0, "", {5}})},
      {"payload object; numbers from the payload, name from the line",
       R"({"EventName":"QuickDraft_X","Payload":{"DraftPack":[1,"2",null],"PackNumber":1,"PickNumber":3}})",
       event(Pack{1, 3, "QuickDraft_X", {1, 2}})},
      {"the line itself as payload", R"({"DraftPack":[5],"PackNumber":2,"PickNumber":4294967297})",
       event(Pack{2, 1, "", {5}})},
      {"a pack found deeper; numbers found deeper too",
       R"({"x":{"DraftPack":[5,5],"PackNumber":2,"EventName":"E"},"Payload":7})", event(Pack{2, 0, "E", {5, 5}})},
      {"payload text that is not JSON: no pack, the request test still runs",
       "[UnityCrossThreadLogger]==> Foo {\"Payload\":\"not json\",\"DraftPack\":[1,2]}", event(Request{"Foo"})},
      {"empty pack", R"({"DraftPack":[],"PackNumber":2})", std::nullopt},
      {"pack of no card ids", R"({"DraftPack":["x",-1]})", std::nullopt},
      {"no object", "DraftPack", std::nullopt},
  });
}

TEST(HandleDraftLine, BotDraftPicks) {
  run_cases({
      {"pick info inside the request text",
       "[UnityCrossThreadLogger]==> BotDraftDraftPick "
       R"({"id":"7","request":"{\"EventName\":\"QuickDraft_TDM_20250417\",\"PickInfo\":{\"EventName\":\"QuickDraft_TDM_20250417\",\"CardId\":null,\"CardIds\":[\"95772\"],\"PackNumber\":0,\"PickNumber\":4}}"})",
       event(Pick{0, 4, "QuickDraft_TDM_20250417", {95772}})},
      {"request without pick info is read itself",
       R"(BotDraftDraftPick {"request":"{\"CardIds\":[3,4],\"PackNumber\":1}"})", event(Pick{1, 0, "", {3, 4}})},
      {"request that is not text", R"(BotDraftDraftPick {"request":{"CardIds":[3]}})", std::nullopt},
      {"no card ids", R"(BotDraftDraftPick {"request":"{\"PickInfo\":{\"CardIds\":[]}}"})", std::nullopt},
      {"a line holding both markers gives the pack when the pack reads",
       R"({"DraftPack":[9],"note":"BotDraftDraftPick","request":"{\"CardIds\":[3]}"})", event(Pack{0, 0, "", {9}})},
      {"and the pick when it does not",
       R"({"DraftPack":[],"note":"BotDraftDraftPick","request":"{\"CardIds\":[3]}"})", event(Pick{0, 0, "", {3}})},
  });
}

TEST(HandleDraftLine, PlayerDraftPicksCountFromOne) {
  run_cases({
      {"pack 1 pick 3",
       R"([UnityCrossThreadLogger]==> EventPlayerDraftMakePick {"id":"1","request":"{\"DraftId\":\"d\",\"GrpIds\":[97923,97977],\"Pack\":1,\"Pick\":3}"})",
       event(Pick{0, 2, "", {97923, 97977}, "d"})},
      {"pack 0 stays 0; GrpIds wins over GrpId",
       R"(EventPlayerDraftMakePick {"request":"{\"GrpId\":0,\"GrpIds\":[95606],\"Pack\":0,\"Pick\":1,\"EventName\":\"E\"}"})",
       event(Pick{0, 0, "E", {95606}})},
      {"older spelling with a single GrpId",
       R"([UnityCrossThreadLogger]==> Event_PlayerDraftMakePick {"id":"a","request":"{\"DraftId\":\"d\",\"GrpId\":90459,\"Pack\":1,\"Pick\":1}"})",
       event(Pick{0, 0, "", {90459}, "d"})},
      {"plain members instead of request text", R"(EventPlayerDraftMakePick {"GrpIds":"5,6","Pack":2,"Pick":1})",
       event(Pick{1, 0, "", {5, 6}})},
      {"an empty GrpIds list does not fall back to GrpId",
       R"([UnityCrossThreadLogger]==> EventPlayerDraftMakePick {"request":"{\"GrpIds\":[],\"GrpId\":5}"})",
       event(Request{"EventPlayerDraftMakePick"})},
  });
}

// The cards already picked, where a bot draft's status reply lists them.
TEST(HandleDraftLine, PickedCardsOfAStatusReply) {
  const std::vector<uint32_t> pack{95571, 95632};
  run_cases({
      {"four cards picked before pick five",
       R"({"CurrentModule":"BotDraft","Payload":"{\"EventName\":\"QuickDraft_TDM_20250417\",\"PackNumber\":0,\"PickNumber\":4,\"DraftPack\":[\"95571\",\"95632\"],\"PickedCards\":[\"95633\",\"95679\",\"95626\",\"95746\"]}"})",
       event(Pack{0, 4, "QuickDraft_TDM_20250417", pack, "", std::vector<uint32_t>{95633, 95679, 95626, 95746}})},
      {"an empty list before the first pick is a list",
       R"({"Payload":"{\"EventName\":\"QuickDraft_X\",\"DraftPack\":[\"95571\",\"95632\"],\"PickedCards\":[]}"})",
       event(Pack{0, 0, "QuickDraft_X", pack, "", std::vector<uint32_t>{}})},
      {"a payload object with its draft id and duplicates kept",
       R"({"Payload":{"DraftId":"q1","DraftPack":[95571,95632],"PickedCards":[7,7]}})",
       event(Pack{0, 0, "", pack, "q1", std::vector<uint32_t>{7, 7}})},
      {"no list: none", R"({"Payload":{"DraftPack":[95571,95632],"PickedCards":"7"}})", event(Pack{0, 0, "", pack})},
  });
}

TEST(HandleDraftLine, JoiningDraftEvents) {
  run_cases({
      {"draft event",
       R"([UnityCrossThreadLogger]==> EventJoin {"id":"d","request":"{\"EventName\":\"PremierDraft_TDM_20250408\",\"EntryCurrencyType\":\"Gold\"}"})",
       event(Join{"PremierDraft_TDM_20250408"})},
      {"older spelling",
       R"([UnityCrossThreadLogger]==> Event_Join {"id":"d","request":"{\"EventName\":\"TradDraft_OTJ_20240416\"}"})",
       event(Join{"TradDraft_OTJ_20240416"})},
      {"an event that is no draft is a join that says so",
       R"([UnityCrossThreadLogger]==> Event_Join {"id":"d","request":"{\"EventName\":\"Sealed_DSK_20240924\"}"})",
       event(Join{"Sealed_DSK_20240924", false})},
      {"a join without an event name is only a request",
       R"([UnityCrossThreadLogger]==> EventJoin {"id":"d","request":"{\"EventName\":\"\"}"})", event(Request{"EventJoin"})},
      {"case matters", R"(EventJoin {"EventName":"premierdraft_x"})", event(Join{"premierdraft_x", false})},
  });
}

TEST(HandleDraftLine, PackNotices) {
  run_cases({
      {"real notice: pack and pick count from 1, no event name",
       R"([UnityCrossThreadLogger]Draft.Notify {"draftId":"22d4","SelfPick":2,"SelfPack":1,"PackCards":"92267,92251,92100"})",
       event(Pack{0, 1, "", {92267, 92251, 92100}, "22d4"})},
      {"event name with an underscore", R"(Draft.Notify {"EventName":"QuickDraft_ABC_1","PackCards":[1]})",
       event(Pack{0, 0, "QuickDraft_ABC_1", {1}})},
      {"name built from set code and draft type", R"(Draft.Notify {"SetCode":"ABC","DraftType":"QuickDraft","PackCards":"1"})",
       event(Pack{0, 0, "QuickDraft_ABC", {1}})},
      {"no draft type means premier draft", R"(Draft.Notify {"EventName":"NoUnderscore","SetCode":"ABC","PackCards":"1"})",
       event(Pack{0, 0, "PremierDraft_ABC", {1}})},
      {"traditional", R"(Draft.Notify {"SetCode":"ABC","EventType":"TradDraft","PackCards":"1"})",
       event(Pack{0, 0, "TradDraft_ABC", {1}})},
      {"a draft type that is not text is passed over",
       R"(Draft.Notify {"SetCode":"ABC","DraftType":5,"QueueType":"Trad","PackCards":"1"})",
       event(Pack{0, 0, "TradDraft_ABC", {1}})},
      {"exact premier names", R"(Draft.Notify {"SetCode":"ABC","DraftType":"CompDraft","PackCards":"1"})",
       event(Pack{0, 0, "PremierDraft_ABC", {1}})},
      {"an unknown draft type gives no name but still a pack",
       R"(Draft.Notify {"SetCode":"ABC","DraftType":"Sealed","PackCards":"1"})", event(Pack{0, 0, "", {1}})},
      {"blank set code", R"(Draft.Notify {"SetCode":"","PackCards":"1"})", event(Pack{0, 0, "", {1}})},
      {"quoted PackCards key alone is enough", R"(x {"PackCards":[4],"SelfPack":0,"SelfPick":3})",
       event(Pack{0, 2, "", {4}})},
      {"numbers beyond 64 bits are no pick numbers and do not spoil the line",
       R"(Draft.Notify {"draftId":123456789012345678901,"SelfPack":2,"SelfPick":-99999999999999999999,"PackCards":"7"})",
       event(Pack{1, 0, "", {7}})},
      {"no cards", R"(Draft.Notify {"PackCards":""})", std::nullopt},
      {"unquoted PackCards is not a notice", "PackCards: 1,2", std::nullopt},
  });
}

TEST(HandleDraftLine, RequestLines) {
  run_cases({
      {"method and body", R"([UnityCrossThreadLogger]==> Graph_GetGraphState {"id":"1"})",
       event(Request{"Graph_GetGraphState"})},
      {"extra blanks and a tab", "  [UnityCrossThreadLogger]==>    Rank_Get\t{}\r\n", event(Request{"Rank_Get"})},
      {"method alone", "[UnityCrossThreadLogger]==> StartHook", event(Request{"StartHook"})},
      {"blanks only", "[UnityCrossThreadLogger]==>    ", std::nullopt},
      {"another arrow", "[UnityCrossThreadLogger]<== Rank_Get {}", std::nullopt},
      {"nothing of the kind", "OnSceneLoaded for DuelScene", std::nullopt},
      {"empty", "", std::nullopt},
  });
}

TEST(HandleDraftLine, BadLinesInventNothing) {
  std::string deep = std::string(kPrefix) + "Draft.Notify ";
  for (int i = 0; i < 5000; ++i) deep += "{\"PackCards\":";
  deep += "\"1\"" + std::string(5000, '}');
  EXPECT_FALSE(handle_draft_line(deep));
  EXPECT_FALSE(handle_draft_line(R"(Draft.Notify {"PackCards":"1,2")"));
  EXPECT_FALSE(handle_draft_line("Draft.Notify {\"PackCards\":\"1\",\"x\":\"\xff\"}"));
  std::string huge = "Draft.Notify {\"PackCards\":\"1\",\"pad\":\"" + std::string(50u << 20, 'a') + "\"}";
  EXPECT_EQ(handle_draft_line(huge), event(Pack{0, 0, "", {1}}));
  huge.pop_back();  // truncated
  EXPECT_FALSE(handle_draft_line(huge));
}

// The whole real premier draft: every pack notice appears twice in a row and each pick
// follows the pack it was taken from.
TEST(HandleDraftLine, ReadsARealPremierDraft) {
  constexpr std::string_view kDraftId = "22d4d8a4-7965-4a5c-8707-9b43274d7272";
  std::string log = testing::read_test_file("premier-draft.log");
  std::vector<Pack> packs;
  std::vector<Pick> picks;
  std::vector<std::string> requests;
  for (std::string_view line : testing::split_lines(log)) {
    auto result = handle_draft_line(line);
    ASSERT_TRUE(result) << line.substr(0, 80);
    if (auto* pack = std::get_if<Pack>(&result->value)) {
      packs.push_back(*pack);
    } else if (auto* pick = std::get_if<Pick>(&result->value)) {
      ASSERT_FALSE(packs.empty());
      const Pack& shown = packs.back();
      EXPECT_EQ(pick->pack_number, shown.pack_number);
      EXPECT_EQ(pick->pick_number, shown.pick_number);
      ASSERT_EQ(pick->card_ids.size(), 1u);
      EXPECT_NE(std::find(shown.card_ids.begin(), shown.card_ids.end(), pick->card_ids[0]), shown.card_ids.end());
      picks.push_back(*pick);
    } else if (auto* request = std::get_if<Request>(&result->value)) {
      requests.push_back(request->method);
    }
  }
  ASSERT_EQ(packs.size(), 84u);
  ASSERT_EQ(picks.size(), 42u);
  for (size_t i = 0; i < packs.size(); i += 2) {
    const Pack& pack = packs[i];
    EXPECT_EQ(packs[i + 1], pack) << "the repeated notice reads the same";
    uint32_t index = static_cast<uint32_t>(i / 2);
    EXPECT_EQ(pack.pack_number, index / 14);
    EXPECT_EQ(pack.pick_number, index % 14);
    EXPECT_EQ(pack.card_ids.size(), 14u - index % 14);
    EXPECT_EQ(pack.event_name, "");  // the notices do not name the event
    EXPECT_EQ(draft_key(pack), kDraftId) << "every notice names the draft";
  }
  for (const Pick& pick : picks) EXPECT_EQ(draft_key(pick), kDraftId) << "every pick names the draft";
  EXPECT_EQ(packs[0].card_ids.front(), 92266u);
  EXPECT_EQ(picks[0].card_ids, (std::vector<uint32_t>{92098}));
  EXPECT_EQ(picks[41].card_ids, (std::vector<uint32_t>{92240}));
  EXPECT_EQ(requests, std::vector<std::string>(7, "EventSetDeckV3"));
}

// The draft a pack or pick belongs to: its id, else its event name.
TEST(DraftKey, IdFirstThenEventName) {
  struct KeyCase {
    std::string line;
    std::string key;
  };
  const std::vector<KeyCase> cases = {
      {R"(Draft.Notify {"draftId":"d1","SelfPick":1,"SelfPack":1,"PackCards":"1"})", "d1"},
      {R"(Draft.Notify {"draftId":"d1","EventName":"TradDraft_X","PackCards":"1"})", "d1"},
      {R"(Draft.Notify {"draftId":"","EventName":"TradDraft_X","PackCards":"1"})", "TradDraft_X"},
      {R"(Draft.Notify {"PackCards":"1"})", ""},
      {R"(EventPlayerDraftMakePick {"request":"{\"DraftId\":\"d2\",\"GrpIds\":[5],\"Pack\":1,\"Pick\":1}"})", "d2"},
      {R"(BotDraftDraftPick {"request":"{\"PickInfo\":{\"EventName\":\"QuickDraft_Y\",\"CardIds\":[3]}}"})", "QuickDraft_Y"},
      {R"({"Payload":"{\"EventName\":\"QuickDraft_Y\",\"DraftPack\":[\"9\"]}"})", "QuickDraft_Y"},
  };
  for (const KeyCase& c : cases) {
    auto result = handle_draft_line(c.line);
    ASSERT_TRUE(result) << c.line;
    if (auto* pack = std::get_if<Pack>(&result->value)) {
      EXPECT_EQ(draft_key(*pack), c.key) << c.line;
    } else {
      EXPECT_EQ(draft_key(std::get<Pick>(result->value)), c.key) << c.line;
    }
  }
}

// Real lines of many event kinds and both message spellings. Where the line carries
// what the handler looks for, the packs and picks agree with the other tool's reading;
// older lines whose body is nested one level deeper in a "Payload" text give no
// pack, pick or join.
TEST(HandleDraftLine, AgreesWithAnotherReadingOfRealLines) {
  std::string cases = testing::read_test_file("log_scanner_cases.jsonl");
  int packs = 0, picks = 0, joins = 0, draft_joins = 0;
  for (std::string_view record : testing::split_lines(cases)) {
    auto parsed = ParsedJson::parse(record);
    ASSERT_TRUE(parsed);
    std::string line(*text_member(parsed->root(), "line"));
    std::string label(*text_member(parsed->root(), "label"));
    auto peer = *member(parsed->root(), "expected_by_peer");
    auto result = handle_draft_line(line);
    auto peer_ids = [&](std::string_view key) {
      std::vector<uint32_t> ids;
      if (auto list = array_member(peer, key)) {
        for (JsonValue id : *list) ids.push_back(*parse_card_id_text(*as_text(id)));
      }
      return ids;
    };
    if (!result) continue;
    bool peer_read_it = member(peer, "current_pack").has_value();
    if (auto* pack = std::get_if<Pack>(&result->value)) {
      ++packs;
      if (!peer_read_it) continue;
      EXPECT_EQ(pack->card_ids, peer_ids("pack")) << label;
      EXPECT_EQ(pack->pack_number + 1, *low32_member(peer, "current_pack")) << label;
      EXPECT_EQ(pack->pick_number + 1, *low32_member(peer, "current_pick")) << label;
      // Where the reply lists the cards picked, they are the pool the other tool kept.
      if (pack->picked_cards && member(peer, "card_pool")) {
        EXPECT_EQ(*pack->picked_cards, peer_ids("card_pool")) << label;
      }
    } else if (auto* pick = std::get_if<Pick>(&result->value)) {
      ++picks;
      if (!peer_read_it) continue;
      std::vector<uint32_t> all_picks = peer_ids("picks");
      ASSERT_GE(all_picks.size(), pick->card_ids.size()) << label;
      EXPECT_TRUE(std::equal(pick->card_ids.begin(), pick->card_ids.end(), all_picks.end() - pick->card_ids.size()))
          << label;
    } else if (auto* join = std::get_if<Join>(&result->value)) {
      ++joins;
      draft_joins += join->draft ? 1 : 0;
      EXPECT_EQ(join->draft, join->event_name.find("Draft") != std::string::npos) << label;
    } else if (line.find("BotDraft_DraftPick") != std::string::npos) {
      // The older bot-draft pick spelling nests the pick in a "Payload" text: only a request.
      EXPECT_EQ(result, event(Request{"BotDraft_DraftPick"})) << label;
    }
  }
  EXPECT_EQ(packs, 25);
  EXPECT_EQ(picks, 8);
  EXPECT_EQ(joins, 19);
  EXPECT_EQ(draft_joins, 11);
}

}  // namespace
}  // namespace quor::log

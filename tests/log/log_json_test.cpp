#include "log/log_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor::log {
namespace {

ParsedJson parse(std::string_view text) {
  auto parsed = ParsedJson::parse(text);
  if (!parsed) ADD_FAILURE() << "not JSON: " << text;
  return parsed ? std::move(*parsed) : *ParsedJson::parse("null");
}

std::string text_or(std::optional<JsonValue> value, std::string fallback = "<none>") {
  if (!value) return fallback;
  auto text = as_text(*value);
  return text ? std::string(*text) : "<not text>";
}

TEST(JsonNumbers, TellsUnsignedSignedAndFractionalApart) {
  struct Case {
    std::string json;
    std::optional<uint64_t> as_unsigned;
    std::optional<int64_t> as_integer;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"7", 7, 7},
      {"-7", std::nullopt, -7},
      {"18446744073709551615", UINT64_MAX, std::nullopt},
      {"9223372036854775807", INT64_MAX, INT64_MAX},
      {"-9223372036854775808", std::nullopt, INT64_MIN},
      // Beyond both 64-bit ranges: a number, but neither kind of integer.
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt},
      {"123456789012345678901234567890", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"1e2", std::nullopt, std::nullopt},
      {"\"5\"", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ParsedJson json = parse(c.json);
    EXPECT_EQ(as_unsigned(json.root()), c.as_unsigned) << c.json;
    EXPECT_EQ(as_integer(json.root()), c.as_integer) << c.json;
  }
  EXPECT_EQ(as_low32(parse("4294967297").root()), 1u);

  // Such a number does not cost the rest of the text.
  ParsedJson mixed =
      parse(R"({"q":"\\\"","big":[99999999999999999999,-99999999999999999999],"s":"18446744073709551616","n":5})");
  EXPECT_EQ(integer_member(mixed.root(), "n"), 5);
  EXPECT_EQ(text_member(mixed.root(), "s"), "18446744073709551616");
  EXPECT_TRUE(mixed.root()["big"].at(0).is_number());
  EXPECT_FALSE(ParsedJson::parse("[01234567890123456789012]"));  // still not JSON
}

TEST(JsonParse, RefusesBrokenInputWithoutCrashing) {
  std::string deep = std::string(5000, '[') + std::string(5000, ']');
  std::string deep_objects;
  for (int i = 0; i < 3000; ++i) deep_objects += "{\"a\":";
  deep_objects += "1" + std::string(3000, '}');
  const std::string inputs[] = {
      deep,
      deep_objects,
      "{\"a\":\"\xff\xfe\"}",            // invalid UTF-8
      "{\"a\":[1,2",                     // truncated
      "{\"a\":1}{\"b\":2}",              // two values
      "",
  };
  for (const std::string& input : inputs) EXPECT_FALSE(ParsedJson::parse(input)) << input.substr(0, 40);
  EXPECT_FALSE(parse_line_object("x " + deep_objects));
}

TEST(ParseLineObject, ParsesTheFirstBalancedObject) {
  struct Case {
    std::string line;
    std::optional<std::string> first_key;
  };
  const Case cases[] = {
      {R"([UnityCrossThreadLogger]==> Method {"a":1})", "a"},
      {R"(x {"a":"}"} {"b":1})", "a"},  // text follows the object
      {R"({"a":1} trailing })", "a"},
      {R"({"a":1 {"b":2})", std::nullopt},  // the first object never closes
      {R"({"a":} {"b":2})", std::nullopt},  // the first object is not JSON
      {"} no object {", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parse_line_object(c.line);
    std::optional<std::string> first_key;
    if (parsed) first_key = std::string((*parsed->root().get_object().begin()).key);
    EXPECT_EQ(first_key, c.first_key) << c.line;
  }
}

TEST(JsonMembers, LooksOnlyAtTheObjectsOwnMembers) {
  ParsedJson json = parse(R"({"a":{"k":1},"k":"own","n":5,"dup":1,"dup":2})");
  EXPECT_EQ(text_member(json.root(), "k"), "own");
  EXPECT_FALSE(member(json.root(), "missing"));
  EXPECT_FALSE(text_member(json.root(), "n"));
  EXPECT_EQ(integer_member(json.root(), "dup"), 2);  // a repeated key reads as its last value
  EXPECT_FALSE(member(parse("[1]").root(), "k"));
}

TEST(FindKeyRecursive, PrefersOwnMemberThenSmallestName) {
  struct Case {
    std::string json;
    std::string found;
  };
  const Case cases[] = {
      // The object's own member wins over a nested one under a smaller name.
      {R"({"b":{"EventName":"nested"},"EventName":"own"})", "own"},
      // Without one, the nested hit under the smallest name wins, at any depth.
      {R"({"z":{"EventName":"z"},"a":{"deep":{"deeper":{"EventName":"a"}}},"m":{"EventName":"m"}})", "a"},
      // Within the smallest name, its first hit in depth-first order.
      {R"({"a":[{"x":1},{"EventName":"first"},{"EventName":"second"}]})", "first"},
      {R"([{"q":{"EventName":"one"}},{"EventName":"two"}])", "one"},
      // A repeated member name holds only its last value, as the object's own lookup reads it.
      {R"({"a":{"EventName":"hidden"},"a":{"x":1},"b":{"EventName":"b"}})", "b"},
      {R"({"a":{"x":1},"a":{"EventName":"last a"},"b":{"EventName":"b"}})", "last a"},
      {R"({"b":{"EventName":"b"},"a":{"EventName":"hidden"},"a":[]})", "b"},
      {R"({"EventName":5})", "<not text>"},
      {R"({"a":"EventName"})", "<none>"},
      {R"("EventName")", "<none>"},
  };
  for (const Case& c : cases) {
    ParsedJson json = parse(c.json);
    EXPECT_EQ(text_or(find_key_recursive(json.root(), "EventName")), c.found) << c.json;
  }
}

TEST(FindKeyRecursive, TypedSearchesLookPastHitsOfTheWrongKind) {
  ParsedJson texts = parse(R"({"a":{"eventId":5},"b":{"eventId":"wanted"},"c":{"eventId":"later"}})");
  EXPECT_EQ(find_text_recursive(texts.root(), "eventId"), "wanted");
  ParsedJson nested = parse(R"({"eventId":{"eventId":"inner"}})");
  EXPECT_EQ(find_text_recursive(nested.root(), "eventId"), "inner");
  EXPECT_FALSE(find_text_recursive(parse(R"({"eventId":null})").root(), "eventId"));

  ParsedJson lists = parse(R"({"a":{"deckCards":[]},"b":{"deckCards":["1",-1,3.5]},"c":{"deckCards":[7,"2",7]}})");
  EXPECT_EQ(find_id_list_recursive(lists.root(), "deckCards"), (std::vector<uint64_t>{7, 7}));
  EXPECT_FALSE(find_id_list_recursive(parse(R"({"deckCards":[-1]})").root(), "deckCards"));

  ParsedJson summaries =
      parse(R"({"a":{"CourseDeckSummary":{"Id":1}},"b":{"CourseDeckSummary":{"Name":"Mine"}},"c":{"CourseDeckSummary":{"Name":"Other"}}})");
  EXPECT_EQ(find_deck_summary_name(summaries.root()), "Mine");
  EXPECT_FALSE(find_deck_summary_name(parse(R"({"CourseDeckSummary":{"Name":3}})").root()));
}

TEST(RequestPayload, ReadsJsonCarriedInTheRequestText) {
  ParsedJson storage;
  ParsedJson carried = parse(R"({"id":"1","request":"{\"EventName\":\"QuickDraft_ABC\"}"})");
  EXPECT_EQ(text_member(request_payload(carried.root(), storage), "EventName"), "QuickDraft_ABC");

  for (const char* plain : {R"({"request":"not json","EventName":"own"})", R"({"request":5,"EventName":"own"})",
                            R"({"EventName":"own"})"}) {
    ParsedJson json = parse(plain);
    ParsedJson unused;
    EXPECT_EQ(text_member(request_payload(json.root(), unused), "EventName"), "own") << plain;
  }
}

TEST(CardIds, ReadNumbersTextsAndLists) {
  struct Case {
    std::string json;
    std::vector<uint32_t> ids;
  };
  const Case cases[] = {
      {R"("101,102")", {101, 102}},
      {R"(" +12 ,7x,9")", {12, 9}},
      {R"("1, 2,,x,3")", {1, 2, 3}},
      {R"("")", {}},
      {"101", {101}},
      {"4294967297", {1}},
      {"-5", {}},
      {"3.5", {}},
      {R"([101,"102","x",null,-1,102])", {101, 102, 102}},
      {"true", {}},
      {"null", {}},
      {R"({"a":1})", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_card_id_list(parse(c.json).root()), c.ids) << c.json;

  EXPECT_EQ(card_id_from_value(parse(R"(" 42 ")").root()), 42u);
  EXPECT_FALSE(card_id_from_value(parse("[42]").root()));
}

TEST(IntegerFromNumberOrText, TakesUnsignedNumbersAndDigitTexts) {
  struct Case {
    std::string json;
    std::optional<uint64_t> value;
  };
  const Case cases[] = {
      {"123", 123},           {R"("+123")", 123},   {R"("123")", 123},
      {R"("18446744073709551615")", UINT64_MAX},    {R"("18446744073709551616")", {}},
      {R"(" 1")", {}},        {R"("-5")", {}},      {R"("12a")", {}},
      {R"("+")", {}},         {R"("")", {}},        {"-5", {}},
      {"1.5", {}},            {"null", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(integer_from_number_or_text(parse(c.json).root()), c.value) << c.json;
}

TEST(PlayerAndResultLists, FindPlayersAndResults) {
  ParsedJson players = parse(R"([{"systemSeatId":1,"n":"me"},{"n":"no seat"},{"systemSeatId":2.0,"n":"fraction"},{"systemSeatId":2,"n":"two"}])");
  auto list = players.root().get_array().value();
  EXPECT_EQ(text_member(*find_player_by_seat(list, 1), "n"), "me");
  EXPECT_EQ(text_member(*find_player_by_seat(list, 2), "n"), "two");
  EXPECT_FALSE(find_player_by_seat(list, 3));
  EXPECT_EQ(text_member(*find_other_player(list, 1), "n"), "no seat");
  EXPECT_EQ(text_member(*find_other_player(list, 5), "n"), "me");

  ParsedJson results = parse(R"([{"scope":"MatchScope_Game","n":1},{"scope":"MatchScope_Match","n":2},
      {"scope":"MatchScope_Game","n":3},{"scope":"MatchScope_Match","n":4},{"scope":"Other","n":5}])");
  auto result_list = results.root().get_array().value();
  GameResults games(result_list);
  std::vector<int64_t> seen;
  while (auto game = games.next_game_result()) seen.push_back(*integer_member(*game, "n"));
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(integer_member(*last_match_result(result_list), "n"), 4);
  EXPECT_FALSE(last_match_result(parse(R"([{"scope":"MatchScope_Game"}])").root().get_array().value()));
}

}  // namespace
}  // namespace quor::log

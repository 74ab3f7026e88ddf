#include "log/line_text.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace quor::log {
namespace {

TEST(ExtractJsonObject, CutsTheFirstBalancedObject) {
  struct Case {
    std::string line;
    std::optional<std::string> object;
  };
  const Case cases[] = {
      {R"(prefix {"a":1} suffix {"b":2})", R"({"a":1})"},
      {R"(x {"a":{"b":{}}} y)", R"({"a":{"b":{}}})"},
      // Braces and escaped quotes inside texts do not count.
      {R"(x {"Payload":"{\"k\":\"}\"}","n":"a\"}"} z)", R"({"Payload":"{\"k\":\"}\"}","n":"a\"}"})"},
      {R"({"a":"back\\"} rest)", R"({"a":"back\\"})"},
      // An object that never closes gives nothing, even when a later one does.
      {R"({"a":1 {"b":2})", std::nullopt},
      {R"(no object here)", std::nullopt},
      {R"(} {"a":1})", R"({"a":1})"},
      {"{", std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = extract_json_object(c.line);
    EXPECT_EQ(found ? std::optional<std::string>(std::string(*found)) : std::nullopt, c.object) << c.line;
  }
}

TEST(ExtractJsonObject, SurvivesDeepAndHugeLines) {
  std::string deep = "x " + std::string(100000, '{') + std::string(100000, '}');
  auto found = extract_json_object(deep);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 200000u);
  EXPECT_FALSE(extract_json_object(std::string(100000, '{')));
}

TEST(TrimLogLine, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string line;
    std::string trimmed;
  };
  const Case cases[] = {
      {" \t{\"a\":1}\r\n", "{\"a\":1}"},
      {"\xE3\x80\x80line\xC2\x85", "line"},                     // ideographic space, next line
      {"\xE2\x80\xAFline\xE2\x80\x8A\xC2\xA0", "line"},       // narrow and hair spaces, no-break space
      {"line\xE2\x80", "line\xE2\x80"},                          // a cut-off character is kept
      {"\xC3\xA9", "\xC3\xA9"},
      {" \n ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_log_line(c.line), c.trimmed) << c.line;
}

TEST(ParseCardIdText, AcceptsDigitsWithOptionalPlus) {
  struct Case {
    std::string text;
    std::optional<uint32_t> id;
  };
  const Case cases[] = {
      {"101", 101},          {" +12 ", 12},  {"\t7\n", 7},       {"4294967295", 4294967295u},
      {"4294967296", {}},    {"", {}},       {"+", {}},          {"-", {}},
      {"-5", {}},            {"7x", {}},     {"1 2", {}},        {"++1", {}},
      {"\xC2\xA0" "9", 9},  // no-break space is trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(parse_card_id_text(c.text), c.id) << c.text;
}

class LogTimestamp : public ::testing::Test {
 protected:
  static const util::TimeZone& zone(const char* name) {
    static std::map<std::string, std::unique_ptr<util::TimeZone>> zones;
    auto& slot = zones[name];
    if (!slot) slot = std::move(*util::named_time_zone(name));
    return *slot;
  }
};

TEST_F(LogTimestamp, ReadsTheLocalTimeOfAStampLine) {
  const util::TimeZone& utc = zone("UTC");
  EXPECT_EQ(parse_log_timestamp("[UnityCrossThreadLogger]1/5/2024 9:03:07 PM", utc), 1704488587000);
  EXPECT_EQ(parse_log_timestamp("[UnityCrossThreadLogger]1/5/2024 9:03:07 PM", zone("Europe/Berlin")),
            1704484987000);
  EXPECT_EQ(parse_log_timestamp("  [UnityCrossThreadLogger]01/05/2024 09:03:07 pm\r\n", utc), 1704488587000);
  EXPECT_EQ(parse_log_timestamp("[UnityCrossThreadLogger]1/5/2024 12:00:00 AM", utc), 1704412800000);
  EXPECT_EQ(parse_log_timestamp("[UnityCrossThreadLogger]1/5/2024 12:00:00 PM", utc), 1704456000000);
}

TEST_F(LogTimestamp, RejectsOtherLines) {
  const util::TimeZone& utc = zone("UTC");
  const char* lines[] = {
      "[UnityCrossThreadLogger]",
      "[UnityCrossThreadLogger]1/5/2024 9:03:07 PM: Match to ABC: GreToClientEvent",
      "[UnityCrossThreadLogger]2026-07-22 21:38:14: Match to 5F76616E63D581C8: GreToClientEvent",
      "[UnityCrossThreadLogger]13/5/2024 9:03:07 PM",
      "[UnityCrossThreadLogger]2/30/2024 9:03:07 PM",
      "[UnityCrossThreadLogger]1/5/2024 0:03:07 AM",
      "[UnityCrossThreadLogger]1/5/2024 9:03:07",
      "[Client GRE]1/5/2024 9:03:07 PM",
      "1/5/2024 9:03:07 PM",
  };
  for (const char* line : lines) EXPECT_FALSE(parse_log_timestamp(line, utc)) << line;
}

TEST_F(LogTimestamp, GivesNothingForRepeatedOrSkippedLocalTimes) {
  const util::TimeZone& new_york = zone("America/New_York");
  // The clocks went back at 2:00 on 3 November 2024 and forward at 2:00 on 10 March 2024.
  EXPECT_FALSE(parse_log_timestamp("[UnityCrossThreadLogger]11/3/2024 1:30:00 AM", new_york));
  EXPECT_FALSE(parse_log_timestamp("[UnityCrossThreadLogger]3/10/2024 2:30:00 AM", new_york));
  EXPECT_EQ(parse_log_timestamp("[UnityCrossThreadLogger]7/1/2024 12:00:00 AM", new_york), 1719806400000);
}

}  // namespace
}  // namespace quor::log

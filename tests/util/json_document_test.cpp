#include "util/json_document.h"

#include <gtest/gtest.h>

#include <string>

namespace quor::util::json {
namespace {

TEST(JsonDocument, KeepsMembersInWrittenOrderWithRepeatsAndPositions) {
  auto document = parse("{\n  \"b\": [1, -2, 3.0, 1e2, -0],\n  \"a\": \"x\",\n  \"b\": null\n}");
  ASSERT_TRUE(document) << document.error();
  const Value& root = document->root();
  ASSERT_TRUE(root.is_object());
  EXPECT_EQ(root.position(), (Position{1, 1}));
  EXPECT_EQ(root.end_position(), (Position{5, 1}));

  auto members = root.members();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "b");
  EXPECT_EQ(members[1].key, "a");
  EXPECT_EQ(members[2].key, "b");
  EXPECT_EQ(members[1].key_end, (Position{3, 5}));
  EXPECT_EQ(members[1].value.position(), (Position{3, 8}));
  EXPECT_EQ(members[1].value.end_position(), (Position{3, 10}));
  // The last of a repeated key is the one found.
  EXPECT_TRUE(root.find("b")->is_null());
  EXPECT_EQ(root.find("missing"), nullptr);

  struct Expected {
    std::string_view text;
    NumberKind kind;
  };
  const Expected numbers[] = {{"1", NumberKind::non_negative_integer},
                              {"-2", NumberKind::negative_integer},
                              {"3.0", NumberKind::fractional},
                              {"1e2", NumberKind::fractional},
                              {"-0", NumberKind::negative_integer}};
  auto elements = members[0].value.elements();
  ASSERT_EQ(elements.size(), std::size(numbers));
  for (std::size_t i = 0; i < elements.size(); ++i) {
    EXPECT_EQ(elements[i].number_text(), numbers[i].text);
    EXPECT_EQ(elements[i].number_kind(), numbers[i].kind) << numbers[i].text;
  }
  EXPECT_EQ(elements[1].position(), (Position{2, 12}));
  EXPECT_EQ(elements[1].end_position(), (Position{2, 13}));
}

TEST(JsonDocument, ConvertsNumbersOnlyWhenTheyFit) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> u64;
    std::optional<std::int64_t> i64;
    std::optional<double> dbl;
  };
  const Case cases[] = {
      {"18446744073709551615", 18446744073709551615u, std::nullopt, 18446744073709551615.0},
      {"18446744073709551616", std::nullopt, std::nullopt, 18446744073709551616.0},
      {"9223372036854775807", 9223372036854775807u, 9223372036854775807, 9223372036854775807.0},
      {"-9223372036854775808", std::nullopt, std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0},
      {"-9223372036854775809", std::nullopt, std::nullopt, -9223372036854775809.0},
      {"3.0", std::nullopt, std::nullopt, 3.0},
      {"2.5e-3", std::nullopt, std::nullopt, 0.0025},
      {"1e-400", std::nullopt, std::nullopt, 0.0},
  };
  for (const Case& c : cases) {
    auto document = parse(c.text);
    ASSERT_TRUE(document) << c.text << ": " << document.error();
    EXPECT_EQ(document->root().to_u64(), c.u64) << c.text;
    EXPECT_EQ(document->root().to_i64(), c.i64) << c.text;
    EXPECT_EQ(document->root().to_double(), c.dbl) << c.text;
  }
}

TEST(JsonDocument, DecodesEscapesAndUtf8) {
  auto document = parse(R"(["\u00e9\ud83d\ude00\n\/\"\\", "caf\u00c3\u00a9", "h\u00e9llo", "\u0000"])");
  ASSERT_TRUE(document) << document.error();
  auto elements = document->root().elements();
  EXPECT_EQ(elements[0].as_string(), "\xc3\xa9\xf0\x9f\x98\x80\n/\"\\");
  EXPECT_EQ(elements[2].as_string(), "h\xc3\xa9llo");
  EXPECT_EQ(elements[3].as_string(), std::string_view("\0", 1));

  auto raw = parse("\"\xf0\x9f\x98\x80 \xe2\x82\xac\"");
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw->root().as_string(), "\xf0\x9f\x98\x80 \xe2\x82\xac");
}

TEST(JsonDocument, ReportsSyntaxErrorsWhereReadingStopped) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[1, ", "EOF while parsing a value at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"{\n  \"a\": x\n}", "expected value at line 2 column 8"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e3", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1e999]", "number out of range at line 1 column 7"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"a\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},      // overlong
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},  // encoded surrogate
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xe2\x82\"", "invalid unicode code point at line 1 column 2"},  // cut short
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},             // byte-order mark
  };
  for (const Case& c : cases) {
    auto document = parse(c.text);
    ASSERT_FALSE(document) << c.text;
    EXPECT_EQ(document.error(), c.error) << c.text;
  }
}

TEST(JsonDocument, LimitsNestingWithoutExhaustingTheStack) {
  auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "0";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  EXPECT_TRUE(parse(nested(kMaxDepth, "[", "]")));
  EXPECT_TRUE(parse(nested(kMaxDepth, "{\"a\":", "}")));

  auto too_deep = parse(nested(kMaxDepth + 1, "[", "]"));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 129");

  for (std::string_view open : {"[", "{\"a\":"}) {
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += open;
    auto result = parse(text);
    ASSERT_FALSE(result);
    // Stopped at the bracket that opens level 129.
    EXPECT_EQ(result.error(),
              "recursion limit exceeded at line 1 column " + std::to_string(kMaxDepth * open.size() + 1));
  }
}

TEST(JsonDocument, ParseFirstLeavesTrailingCharactersForLater) {
  auto document = parse_first("{\"a\": 1} \n x");
  ASSERT_TRUE(document) << document.error();
  EXPECT_EQ(document->root().find("a")->to_u64(), 1u);
  auto end = document->check_end();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), "trailing characters at line 2 column 2");

  auto clean = parse_first("[]\r\n\t ");
  ASSERT_TRUE(clean);
  EXPECT_TRUE(clean->check_end());

  // A syntax error inside the value is still an error of parse_first.
  EXPECT_FALSE(parse_first("[1,,2] x"));
}

TEST(JsonDocument, ValuesSurviveMovingTheDocument) {
  auto parsed = parse(R"({"names": ["a", "b\u00e9"], "n": 12345678901234567890})");
  ASSERT_TRUE(parsed);
  Document moved = std::move(*parsed);
  Document target;
  target = std::move(moved);
  EXPECT_EQ(target.root().find("names")->elements()[1].as_string(), "b\xc3\xa9");
  EXPECT_EQ(target.root().find("n")->to_u64(), 12345678901234567890u);
}

TEST(JsonDocument, DescribesValuesForMessages) {
  auto document = parse(R"([null, true, 5, -3, 3.0, 1.50, 1e2, "a\"b\n", [], {}])");
  ASSERT_TRUE(document);
  const char* expected[] = {"null",
                            "boolean `true`",
                            "integer `5`",
                            "integer `-3`",
                            "floating point `3.0`",
                            "floating point `1.5`",
                            "floating point `100.0`",
                            "string \"a\\\"b\\n\"",
                            "sequence",
                            "map"};
  auto elements = document->root().elements();
  ASSERT_EQ(elements.size(), std::size(expected));
  for (std::size_t i = 0; i < elements.size(); ++i) EXPECT_EQ(describe(elements[i]), expected[i]);
}

}  // namespace
}  // namespace quor::util::json

#include "util/json_write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quor::util::json {
namespace {

TEST(JsonWrite, TextFormWritesFloatsAtTheirOwnWidth) {
  struct Case {
    float number;
    std::string_view text;
  };
  const Case cases[] = {
      {33.333336f, "33.333336"}, {0.0f, "0.0"},    {-0.0f, "-0.0"},           {1.0f, "1.0"},
      {0.1f, "0.1"},             {-2.5f, "-2.5"},  {16777216.0f, "16777216.0"}, {1e-7f, "1e-07"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dump_compact(text_number(c.number)), c.text) << c.text;
    // What is written reads back to the same float.
    if (std::isfinite(c.number)) {
      EXPECT_EQ(std::stof(std::string(c.text)), c.number) << c.text;
    }
  }
}

TEST(JsonWrite, ValueFormWidensFloatsAndBothFormsNullNonFiniteDoubles) {
  EXPECT_EQ(dump_compact(value_number(33.333336f)), "33.333335876464844");
  EXPECT_EQ(dump_compact(value_number(1.0f)), "1.0");
  EXPECT_TRUE(value_number(-std::numeric_limits<float>::infinity()).is_null());
  EXPECT_TRUE(value_number(std::numeric_limits<double>::quiet_NaN()).is_null());
  EXPECT_TRUE(text_number(std::numeric_limits<double>::infinity()).is_null());
  EXPECT_EQ(dump_compact(text_number(-0.0)), "-0.0");
  EXPECT_EQ(dump_compact(text_number(0.1 + 0.2)), "0.30000000000000004");
  EXPECT_EQ(dump_compact(value_number(28.0)), "28.0");
}

TEST(JsonWrite, ValueFormSortsKeysByBytesAndTextFormKeepsInsertionOrder) {
  nlohmann::json value;
  nlohmann::ordered_json text;
  for (const char* key : {"z", "\xc3\xa9", "A", "a_b", "ab"}) {
    value[key] = 1;
    text[key] = 1;
  }
  EXPECT_EQ(dump_compact(value), "{\"A\":1,\"a_b\":1,\"ab\":1,\"z\":1,\"\xc3\xa9\":1}");
  EXPECT_EQ(dump_compact(text), "{\"z\":1,\"\xc3\xa9\":1,\"A\":1,\"a_b\":1,\"ab\":1}");
}

TEST(JsonWrite, DumpsCompactAndPrettyWithStandardEscapes) {
  nlohmann::ordered_json record;
  record["name"] = "quote \" slash \\ tab \t unit \x1f del \x7f caf\xc3\xa9";
  record["list"] = nlohmann::ordered_json::array({1, 2});
  record["empty"] = nlohmann::ordered_json::object();
  record["none"] = nullptr;
  EXPECT_EQ(dump_compact(record),
            "{\"name\":\"quote \\\" slash \\\\ tab \\t unit \\u001f del \x7f caf\xc3\xa9\","
            "\"list\":[1,2],\"empty\":{},\"none\":null}");
  EXPECT_EQ(dump_pretty(nlohmann::json{{"b", {1}}, {"a", nlohmann::json::array()}}),
            "{\n  \"a\": [],\n  \"b\": [\n    1\n  ]\n}");
  // Invalid UTF-8 never makes writing fail.
  EXPECT_EQ(dump_compact(nlohmann::json("a\xff")), "\"a\xef\xbf\xbd\"");
}

TEST(JsonWrite, DocumentValuesBecomePlainValuesWithTheLastOfRepeatedKeys) {
  auto document = parse(R"({"k": 1, "n": [18446744073709551615, -5, 2.5, 1e2, 18446744073709551616, "s", true, null],
                            "k": {"z": 0, "a": -0}})");
  ASSERT_TRUE(document) << document.error();
  nlohmann::json plain = to_value_form(document->root());
  EXPECT_EQ(dump_compact(plain),
            "{\"k\":{\"a\":0,\"z\":0},"
            "\"n\":[18446744073709551615,-5,2.5,100.0,1.8446744073709552e+19,\"s\",true,null]}");
  EXPECT_TRUE(plain["n"][0].is_number_unsigned());
  EXPECT_TRUE(plain["n"][1].is_number_integer());
  EXPECT_TRUE(plain["n"][3].is_number_float());
}

}  // namespace
}  // namespace quor::util::json

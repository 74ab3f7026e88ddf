/*
 * Checks that equal JSON data gives one fixed text and therefore one fixed SHA-256 digest. The
 * first tests look at the text layer alone: number forms, key order, escapes and values that
 * cannot be written. The later ones send ratings and cards through the whole hash and compare with
 * digests computed outside this code. If those fail while the text tests pass, look at how the
 * parts are joined.
 */
#include "draft/power/catalog_hash.h"

#include <gtest/gtest.h>

#include <limits>

#include "draft/power/canonical_json.h"

namespace quor::draft::power {
namespace {

using nlohmann::json;

// The result is dereferenced unchecked, so pass only JSON that can be written; malformed text
// already throws in the parser.
std::string canonical(std::string_view text) { return *detail::canonical_json_text(json::parse(text)); }

std::string hash(std::string_view ratings, std::string_view cards) {
  return *power_catalog_hash("LCI", "Limited", json::parse(ratings), json::parse(cards));
}

TEST(CanonicalJson, DoublesTakeTheShortestPlainOrExponentForm) {
  struct Case {
    double value;
    const char* text;
  };
  // The rows sit on both sides of each switch: 0.00001 and 1e15 stay plain, while 1e-6 and 1e16
  // take an exponent without zero padding. Whole values keep ".0" so that they cannot read as
  // integers.
  const Case cases[] = {
      {0.0, "0.0"},       {-0.0, "-0.0"},          {1.5, "1.5"},
      {3.0, "3.0"},       {1200.0, "1200.0"},      {12.5, "12.5"},
      {0.012, "0.012"},   {0.00001, "0.00001"},    {1e-6, "1e-6"},
      {1.2e-7, "1.2e-7"}, {-1.2e-7, "-1.2e-7"},    {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},    {1.5e16, "1.5e+16"},     {123456789012345.6, "123456789012345.6"},
      {0.1, "0.1"},       {5e-324, "5e-324"},      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"}, {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::canonical_double(c.value), c.text) << c.text;
}

TEST(CanonicalJson, TextHasNoSpaceSortedKeysAndMinimalEscapes) {
  EXPECT_EQ(canonical(R"( { "b" : [ 1 , -2 , 2.0 , true , null ] , "a" : { "y" : "x" , "x" : false } } )"),
            R"({"a":{"x":false,"y":"x"},"b":[1,-2,2.0,true,null]})");
  // A repeated key keeps its last value.
  EXPECT_EQ(canonical(R"({"a":1,"a":2})"), R"({"a":2})");
  EXPECT_EQ(canonical(R"(["\u0001\b\t\n\f\r\"\\\/\u001f\u007f é€😀"])"),
            "[\"\\u0001\\b\\t\\n\\f\\r\\\"\\\\/\\u001f\x7f é€😀\"]");
  // Keys sort by their UTF-8 bytes: "Z" < "a" < "é".
  EXPECT_EQ(canonical(R"({"é":1,"a":2,"Z":3})"), R"({"Z":3,"a":2,"é":1})");
  // The first two numbers are the limits of the 64-bit integers. The last is 2^64, one too large,
  // so it becomes a double. Integer -0 loses its sign, unlike the double -0.0.
  EXPECT_EQ(canonical("[18446744073709551615,-9223372036854775808,-0,18446744073709551616]"),
            "[18446744073709551615,-9223372036854775808,0,1.8446744073709552e+19]");
}

TEST(CanonicalJson, BinaryValuesCannotBeWritten) {
  EXPECT_FALSE(detail::canonical_json_text(json::binary({1, 2})));
  EXPECT_FALSE(power_catalog_hash("LCI", "Limited", json::array({json::binary({1})}), json::array()));
}

// Golden digests made once with an independent reference in Python (json.loads, keys sorted
// by UTF-8 bytes, strings via json.dumps(ensure_ascii=False), doubles reformatted from repr(),
// hashlib.sha256 over "quor-power-bundle-v1\0LCI\0Limited\0" + ratings + "\0" + cards).
TEST(PowerCatalogHash, MatchesIndependentlyComputedDigests) {
  // Shared by two checks, so both spellings of the payload must reach the same digest. Taking a
  // new value from this code's own output would make the check prove nothing.
  constexpr const char* kPayload = "1c47fd5dfbd10605c9dd77aeb989d29abfec3d6e3771f352000323777a1f7830";
  EXPECT_EQ(hash(R"([{"mtga_id":87131,"name":"Abuelo's Awakening","ever_drawn_win_rate":0.55,"game_count":1200}])",
                 R"([{"arena_ids":[87131],"intrinsic":30.5,"evidence":{"source":"Quor","grade":"C","proxy":false,"observed":false}}])"),
            kPayload);
  // Member order, white space and 0.550 versus 0.55 or 30.50 versus 30.5 do not matter.
  EXPECT_EQ(hash(R"([ {"game_count":1200, "ever_drawn_win_rate":0.550, "name":"Abuelo's Awakening", "mtga_id":87131} ])",
                 R"([{"evidence":{"observed":false,"proxy":false,"grade":"C","source":"Quor"},"intrinsic":30.50,"arena_ids":[87131]}])"),
            kPayload);
  // 2 (integer) and 2.0 (double) differ.
  EXPECT_EQ(hash("[]", R"({"x":2})"), "b76f9ab9bd0c6f8bed8215f03ca8b768d2ee0f018e81d66d58550cf3c72aed6c");
  EXPECT_EQ(hash("[]", R"({"x":2.0})"), "0375f257f4ca79dc365083ebf14e65a37a71b22caf6bb729c1ae2615060c4098");
  EXPECT_EQ(hash("[0.00001,1.2e-7,1e15,1e16,-0.0,-0,1.50]", "[]"),
            "06e691966a37be05c79d6e5410fcc1b7f9cfe4e78430e401898b7d43706cde8f");
  EXPECT_EQ(hash(R"(["\u0001\t\n\"\\/ é€😀\u007f"])", R"({"é":1,"z":2,"a":{"b":null,"a":true}})"),
            "a51b873b3e15b2d0e4d91a8fa046b0855fa24e528a9d46c70d0eaae8cd1c1a31");
}

TEST(PowerCatalogHash, SetAndFormatArePartOfTheDigest) {
  const json empty = json::array();
  const auto base = power_catalog_hash("LCI", "Limited", empty, empty);
  EXPECT_NE(base, power_catalog_hash("lci", "Limited", empty, empty));
  EXPECT_NE(base, power_catalog_hash("LCI", "limited", empty, empty));
  // The zero byte between parts keeps "LC"+"ILimited" apart from "LCI"+"Limited".
  EXPECT_NE(base, power_catalog_hash("LC", "ILimited", empty, empty));
  // SHA-256 gives 32 bytes, two hex digits each.
  EXPECT_EQ(base->size(), 64u);
}

}  // namespace
}  // namespace quor::draft::power

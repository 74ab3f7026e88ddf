/*
 * Checks the two ways of reading a rating pack: from an already parsed JSON value, and straight
 * from text, where the input may be one pack or a list of packs. Both accept an object with named
 * fields or an array with the fields in a fixed order, and the first test runs the same inputs
 * through both. They differ on repeated keys and on lists, which the later tests pin down along
 * with the error texts.
 */
#include "draft/ratings/supplemental_pack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/json_document.h"

namespace quor::draft::ratings {
namespace {

using ::testing::HasSubstr;

// The document lives only inside this function, so the returned pack must not refer back into it.
// The prefix keeps syntax errors apart from errors of the pack reader.
Result<SupplementalRatingPack> read_pack(std::string_view text) {
  Result<util::json::Document> document = util::json::parse(text);
  if (!document) return fail("not JSON: " + document.error());
  return read_supplemental_pack(document->root());
}

SupplementalRatingPack minimal_pack(std::string source = "Tiers", std::string set = "ZZX") {
  SupplementalRatingPack pack;
  pack.source = std::move(source);
  pack.set = std::move(set);
  return pack;
}

TEST(SupplementalPack, ReadsObjectAndPositionalPacks) {
  SupplementalRatingPack full = minimal_pack("Example Tier List");
  full.source_id = "example-tiers";
  full.format = "PremierDraft";
  full.snapshot = "example-tiers-zzx-2026-01-15";
  full.content_sha256 = "abc";
  full.evaluation_date = "2026-01-20";
  full.provider_payload = "export";
  // Matches the last case below: the integer score 2 reads as 2.0, a null score equals an absent
  // one, and the repeated name stays as two ratings in their original order.
  full.ratings = {{"Mossback Courier", 3.5, "B", "strong two-drop"},
                  {"Lantern Wisp // Lantern Flare", std::nullopt, "C+", std::nullopt},
                  {"Gravel Strider", 2.0, std::nullopt, std::nullopt},
                  {"Gravel Strider", 2.5, "B", std::nullopt}};
  SupplementalRatingPack one_rating = minimal_pack("label");
  // A positional rating may stop after its name, and an empty name is accepted at this stage.
  one_rating.ratings = {{"", std::nullopt, std::nullopt, std::nullopt}};

  struct Case {
    std::string text;
    SupplementalRatingPack expected;
  };
  // In the second case `Source` with a capital is an undeclared key, so its number and the nested
  // `version` are ignored, while null in an optional field counts as absent.
  const Case cases[] = {
      {R"({"source": "Tiers", "set": "ZZX", "ratings": []})", minimal_pack()},
      {R"({"source": "Tiers", "set": "ZZX", "ratings": [], "format": null, "snapshot": null, "Source": 1,
           "version": {"major": [1, 2]}})",
       minimal_pack()},
      {R"(["Tiers", null, "ZZX", null, []])", minimal_pack()},
      {R"(["label", null, "ZZX", null, [[""]]])", one_rating},
      {R"({"source": "Example Tier List", "source_id": "example-tiers", "set": "ZZX", "format": "PremierDraft",
           "snapshot": "example-tiers-zzx-2026-01-15", "content_sha256": "abc", "evaluation_date": "2026-01-20",
           "provider_payload": "export", "ratings": [
             {"name": "Mossback Courier", "score": 3.5, "grade": "B", "note": "strong two-drop"},
             {"name": "Lantern Wisp // Lantern Flare", "grade": "C+", "score": null},
             {"name": "Gravel Strider", "score": 2, "note": null},
             ["Gravel Strider", 2.5, "B", null]]})",
       full},
  };
  for (const Case& c : cases) {
    Result<SupplementalRatingPack> pack = read_pack(c.text);
    ASSERT_TRUE(pack) << c.text << ": " << pack.error();
    EXPECT_EQ(*pack, c.expected) << c.text;
    // Two of the cases are arrays, so the text reader cannot take a leading bracket as a sign of a
    // list; it has to recognise a positional pack, or the `std::get` below would throw.
    Result<SupplementalInput> input = parse_supplemental_input(c.text);
    ASSERT_TRUE(input) << c.text << ": " << input.error();
    EXPECT_EQ(std::get<SupplementalRatingPack>(*input), c.expected) << c.text;
  }
}

TEST(SupplementalPack, ValueReaderReportsTheFirstProblem) {
  struct Case {
    std::string text;
    std::string message_part;
  };
  // For a short array the number in the message is the zero-based place of the first missing
  // required field, not the array's length: `["x"]` and `["x", null]` both give 2, because place 1
  // is optional and place 2 is the set. Ten elements exceed the nine fields and are reported as
  // 10. The last case shows that this reader takes no list of packs.
  const Case cases[] = {
      {R"({"Source": "x", "set": "ZZX", "ratings": []})", "missing field `source`"},
      {R"({"ratings": []})", "missing field `source`"},
      {R"({"source": "x", "ratings": []})", "missing field `set`"},
      {R"({"source": "x", "set": "ZZX"})", "missing field `ratings`"},
      {R"({"source": null, "set": "ZZX", "ratings": []})", "expected a string"},
      {R"({"source": "x", "set": "ZZX", "ratings": {}})", "expected a sequence"},
      {R"({"source": "x", "set": "ZZX", "ratings": [5]})", "SupplementalRating"},
      {R"({"source": "x", "set": "ZZX", "ratings": [{"name": "A", "score": "3"}]})", "expected f64"},
      {R"({"source": "x", "set": "ZZX", "ratings": [{"score": 3}]})", "missing field `name`"},
      {R"({"source": "x", "set": "ZZX", "ratings": [[]]})", "invalid length 0"},
      {R"(["x"])", "invalid length 2"},
      {R"(["x", null])", "invalid length 2"},
      {R"(["x", null, "ZZX"])", "invalid length 4"},
      {R"(["x", null, "ZZX", null])", "invalid length 4"},
      {R"(["x", null, "ZZX", null, [], null, null, null, null, null])", "invalid length 10"},
      {R"([])", "invalid length 0"},
      {R"("pack")", "SupplementalRatingPack"},
      {R"([{"source": "x", "set": "ZZX", "ratings": []}])", "expected a string"},
  };
  for (const Case& c : cases) {
    Result<SupplementalRatingPack> pack = read_pack(c.text);
    ASSERT_FALSE(pack) << c.text;
    EXPECT_THAT(pack.error(), HasSubstr(c.message_part)) << c.text;
  }
}

// Parsing to a value first has already reduced the repeated `name` to its last value, B, before
// the pack reader sees it. The text reader meets both keys and rejects the pack.
TEST(SupplementalPack, RepeatedKeysKeepTheLastValueInAParsedValueButFailTheTextReader) {
  const std::string text = R"({"source": "x", "set": "ZZX", "ratings": [{"name": "A", "name": "B", "grade": "C"}]})";
  Result<SupplementalRatingPack> pack = read_pack(text);
  ASSERT_TRUE(pack) << pack.error();
  EXPECT_EQ(pack->ratings.at(0).name, "B");
  Result<SupplementalInput> input = parse_supplemental_input(text);
  ASSERT_FALSE(input);
  EXPECT_THAT(input.error(), HasSubstr("neither a supplemental rating pack nor a list"));
  // A repeated undeclared key is still ignored.
  EXPECT_TRUE(parse_supplemental_input(R"({"source": "x", "set": "Z", "ratings": [], "v": 1, "v": 2})"));
}

TEST(SupplementalPack, TextReaderAcceptsAListOfPacks) {
  Result<SupplementalInput> input = parse_supplemental_input(
      R"([{"source": "a", "set": "ZZX", "ratings": []}, ["b", null, "ZZX", null, []]])");
  ASSERT_TRUE(input) << input.error();
  const auto& packs = std::get<std::vector<SupplementalRatingPack>>(*input);
  ASSERT_EQ(packs.size(), 2u);
  EXPECT_EQ(packs[0].source, "a");
  EXPECT_EQ(packs[1].source, "b");

  // An empty array counts as a list of no packs here, whereas the value reader refuses it with
  // `invalid length 0`.
  Result<SupplementalInput> empty = parse_supplemental_input(" [ ] \n");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(std::get<std::vector<SupplementalRatingPack>>(*empty).empty());
}

TEST(SupplementalPack, TextReaderErrors) {
  struct Case {
    std::string text;
    std::string message_part;
  };
  // Bad syntax is reported with its position, a wrong shape with the `neither` message. A leading
  // byte order mark is not skipped, and one incomplete pack fails the whole list. Text after a
  // complete pack gives `trailing characters`, but in the last case the missing fields are
  // reported first, despite the stray `x`.
  const Case cases[] = {
      {R"({"source": "a", "set": "ZZX", "ratings": [})", "line 1 column"},
      {"\xEF\xBB\xBF{\"source\": \"a\", \"set\": \"ZZX\", \"ratings\": []}", "expected value"},
      {R"({"source": "a", "set": "ZZX", "ratings": []} {"source": "b"})", "trailing characters at line 1"},
      {R"([{"source": "a", "set": "ZZX", "ratings": []}, {"source": "b", "set": "ZZX"}])", "neither"},
      {R"({"set": "ZZX"} x)", "neither"},
  };
  for (const Case& c : cases) {
    Result<SupplementalInput> input = parse_supplemental_input(c.text);
    ASSERT_FALSE(input) << c.text;
    EXPECT_THAT(input.error(), HasSubstr(c.message_part)) << c.text;
  }
}

}  // namespace
}  // namespace quor::draft::ratings

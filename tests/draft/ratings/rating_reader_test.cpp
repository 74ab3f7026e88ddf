/*
 * Checks how card rating records are read from JSON, both from text holding a list and from a
 * single parsed value. A record may be an object with named fields or an array in a fixed order,
 * and both forms must give the same Rating. A bad record refuses the whole list with a message
 * naming the problem. The last tests cover the map by card id and a stored reply of the service.
 */
#include "draft/ratings/rating_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/file_read.h"
#include "util/json_document.h"

namespace quor::draft::ratings {
namespace {

using ::testing::HasSubstr;

Rating named(uint32_t id, std::string name) {
  // The statistics stay unset, so comparing with such a record also proves that the reader filled
  // in nothing else.
  Rating rating;
  rating.mtga_id = id;
  rating.name = std::move(name);
  return rating;
}

// Reads one record through both readers: as a one-element list from text, and from a
// parsed value. Both must agree.
Result<Rating> read_both_ways(const std::string& record) {
  Result<std::vector<Rating>> list = parse_rating_list("[" + record + "]");
  Result<util::json::Document> document = util::json::parse(record);
  if (!document) return fail("not JSON: " + document.error());
  Result<Rating> value = deserialize_rating_value(document->root());
  EXPECT_EQ(list.has_value(), value.has_value()) << record;
  if (list && value) {
    EXPECT_EQ(list->front(), *value) << record;
  }
  // The two readers are compared on success and on the value, but only this one's error goes back
  // to the caller, so the message checks see the value reader's wording.
  return value;
}

TEST(RatingReader, ReadsObjectAndPositionalForms) {
  Rating full = named(87131, "Abuelo's Awakening");
  full.color = "W";
  full.rarity = "rare";
  full.url = "https://cards.scryfall.io/x.jpg";
  full.types = {"Sorcery"};
  full.avg_seen = 4.5;
  // The texts below write this as a plain 3: a field with fractions accepts an integer, while a
  // count refuses 3.0.
  full.avg_pick = 3.0;
  full.seen_count = 34070;
  full.game_count = 8321;
  full.ever_drawn_game_count = 3249;
  full.play_rate = 0.26;
  full.ever_drawn_win_rate = 0.5;
  full.drawn_improvement_win_rate = -0.02;

  struct Case {
    std::string text;
    Rating expected;
  };
  // card_id is another name for mtga_id, and 4294967295 is the largest id that fits 32 bits. A
  // null statistic reads like an absent one, and unknown fields are skipped with all they contain.
  // The array form may stop after the name, leaving the rest at their defaults.
  const Case cases[] = {
      {R"({"card_id": 5, "name": "X"})", named(5, "X")},
      {R"({"name": "X", "mtga_id": 4294967295})", named(4294967295u, "X")},
      {R"([5, "X"])", named(5, "X")},
      {R"({"mtga_id": 5, "name": "X", "game_count": null, "extra": {"nested": [1, {"a": null}]}})", named(5, "X")},
      {R"({"mtga_id": 87131, "name": "Abuelo's Awakening", "color": "W", "rarity": "rare",
           "url": "https://cards.scryfall.io/x.jpg", "types": ["Sorcery"], "avg_seen": 4.5, "avg_pick": 3,
           "seen_count": 34070, "game_count": 8321, "ever_drawn_game_count": 3249, "play_rate": 0.26,
           "ever_drawn_win_rate": 0.5, "drawn_improvement_win_rate": -0.02})",
       full},
      {R"([87131, "Abuelo's Awakening", "W", "rare", "https://cards.scryfall.io/x.jpg", ["Sorcery"], 4.5, 3,
           34070, 8321, 3249, 0.26, 0.5, -0.02])",
       full},
  };
  for (const Case& c : cases) {
    Result<Rating> rating = read_both_ways(c.text);
    // Stops before a failed result is dereferenced in the next line.
    ASSERT_TRUE(rating) << c.text << ": " << rating.error();
    EXPECT_EQ(*rating, c.expected) << c.text;
  }
}

TEST(RatingReader, RefusesBadRecordsWithAMessageNamingTheProblem) {
  struct Case {
    std::string text;
    std::string message_part;
  };
  // Both id names fill one field, so having the two is a duplicate even when their values agree,
  // and the message says mtga_id whichever came first. 4294967296 is one too large for the id.
  // Null is refused for text fields, unlike for statistics. An array needs at least the id and the
  // name, and at most fourteen elements; the last array has fifteen.
  const Case cases[] = {
      {R"({"mtga_id": 5, "card_id": 5, "name": "X"})", "duplicate field `mtga_id`"},
      {R"({"card_id": 1, "mtga_id": 2, "name": "X"})", "duplicate field `mtga_id`"},
      {R"({"name": "X", "name": "Y", "mtga_id": 1})", "duplicate field `name`"},
      {R"({"name": "X"})", "missing field `mtga_id`"},
      {R"({"mtga_id": 1})", "missing field `name`"},
      {R"({"mtga_id": "5", "name": "X"})", "expected u32"},
      {R"({"mtga_id": 4294967296, "name": "X"})", "u32"},
      {R"({"mtga_id": -1, "name": "X"})", "u32"},
      {R"({"mtga_id": 5, "name": "X", "seen_count": 3.0})", "u32"},
      {R"({"mtga_id": 5, "name": "X", "color": null})", "expected a string"},
      {R"({"mtga_id": 5, "name": null})", "expected a string"},
      {R"({"mtga_id": 5, "name": "X", "types": "Creature"})", "sequence"},
      {R"({"mtga_id": 5, "name": "X", "types": [1]})", "expected a string"},
      {R"([5])", "Rating with 14 elements"},
      {R"([5, "X", "", "", "", [], null, null, null, null, null, null, null, null, null])", "invalid length 15"},
      {R"("5")", "invalid type"},
  };
  for (const Case& c : cases) {
    Result<Rating> rating = read_both_ways(c.text);
    ASSERT_FALSE(rating) << c.text;
    EXPECT_THAT(rating.error(), HasSubstr(c.message_part)) << c.text;
  }
}

TEST(RatingReader, ListIsAllOrNothingAndAllowsOnlyWhiteSpaceAfterIt) {
  EXPECT_EQ(parse_rating_list("[]").value(), std::vector<Rating>{});
  EXPECT_EQ(parse_rating_list("[]\n \r\n\t").value(), std::vector<Rating>{});
  // Trailing line breaks and tabs pass, but any other character after the closing bracket refuses
  // the list, as do empty text and a top-level object.
  EXPECT_FALSE(parse_rating_list("[] x"));
  EXPECT_FALSE(parse_rating_list("[]]"));
  EXPECT_FALSE(parse_rating_list(""));
  EXPECT_FALSE(parse_rating_list("{}"));

  // The first record is good, yet the second one's missing name refuses the whole list, so a
  // caller never gets part of a reply.
  Result<std::vector<Rating>> list = parse_rating_list(R"([{"mtga_id": 1, "name": "A"}, {"mtga_id": 2}])");
  ASSERT_FALSE(list);
  EXPECT_THAT(list.error(), HasSubstr("missing field `name`"));

  list = parse_rating_list(R"([{"mtga_id": 2, "name": "B"}, [1, "A"]])");
  ASSERT_TRUE(list) << list.error();
  // Object and array records may be mixed in one list. The result keeps the order of the text and
  // is not sorted by id.
  EXPECT_EQ(*list, (std::vector<Rating>{named(2, "B"), named(1, "A")}));
}

TEST(RatingReader, MapKeepsTheLastRecordOfAnId) {
  Rating first = named(7, "First");
  Rating second = named(7, "Second");
  // Three records with two ids give two entries, and the later record for id 7 replaces the
  // earlier one whole.
  RatingMap map = map_ratings_by_card_id({first, named(8, "Other"), second});
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(7), second);
  EXPECT_EQ(map.at(8).name, "Other");
}

TEST(RatingReader, RealServiceReplyReads) {
  Result<std::string> text = util::read_file(std::string(QUOR_TEST_DATA_DIR) + "/ratings/card_ratings_lci.json");
  ASSERT_TRUE(text) << text.error();
  Result<std::vector<Rating>> list = parse_rating_list(*text);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 5u);
  const Rating& first = list->front();
  EXPECT_EQ(first.mtga_id, 87131u);
  EXPECT_EQ(first.name, "Abuelo's Awakening");
  EXPECT_EQ(first.types, std::vector<std::string>{"Sorcery"});
  // Comparing the optional itself makes a missing count fail the check instead of being read as
  // zero.
  EXPECT_EQ(first.ever_drawn_game_count, 3249u);
  EXPECT_DOUBLE_EQ(first.ever_drawn_win_rate.value(), 0.5013850415512465);
}

}  // namespace
}  // namespace quor::draft::ratings

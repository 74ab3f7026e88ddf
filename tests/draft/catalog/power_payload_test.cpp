/*
 * Exercises the power payload parser with one valid payload and a long table of single edits, each
 * naming the message it must lead to. The payload carries a hash of its own content, so a test
 * that edits it normally seals it again before parsing; otherwise the hash check would hide the
 * checks behind it. Rows about the hash itself, or about checks that come before it, skip the
 * sealing. Shorter tests cover the top-level type, the spelling of card ids and the list of
 * grades.
 */
#include "draft/catalog/power_payload.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "draft/catalog/catalog_fixtures.h"

namespace quor::draft::catalog {
namespace {

using testing::Json;
using testing::power_payload_json;
using testing::sample_cards;
using testing::seal_power_payload;
using testing::text_of;

// Code and card count are all that is set here; unlike in the metadata tests, the entry's revision
// stays as the fixture makes it.
CatalogSet entry_for(std::string_view code, std::uint64_t cards) {
  return read_catalog_set(text_of(testing::sample_set(code, cards))).value();
}

// The reference leads into the payload, and a missing id is added by operator[], so a mistyped id
// would create a card instead of failing.
Json& card_of(Json& payload, std::string_view id) { return payload["cards"][std::string(id)]; }
Json& evidence_of(Json& payload) { return card_of(payload, "1001")["raw_evidence"]; }

// The card is copied by value before the erase, since a reference to it would dangle afterwards.
// The rating keeps its id, so the rosters still match only if the new key reads as the same
// number.
void rename_card(Json& payload, const std::string& from, const std::string& to) {
  Json card = payload["cards"][from];
  payload["cards"].erase(from);
  payload["cards"][to] = card;
}

// Changes the id in both places, the first rating and card 1001, so the rosters still match and
// the range of ids alone decides. Native accepts 2999999999 and refuses 3000000000, which browser
// accepts.
void set_id(Json& payload, std::uint32_t id) {
  payload["ratings"][0]["mtga_id"] = id;
  rename_card(payload, "1001", std::to_string(id));
}

// One row: an edit, the expected message and how to run it. With an empty error the payload has to
// be accepted, apart from the row named "not JSON", which the loop treats by itself.
struct Case {
  std::string name;
  // May replace the whole payload by a string, which is then parsed as raw text.
  std::function<void(Json&)> change;
  std::string error;  // empty: the payload stays valid; a final "*" matches any ending
  std::string platform = "native";
  bool reseal = true;  // recompute the hash after the change, so later checks are reached
};

TEST(PowerPayload, ValidPayloadGivesRatingsPowerAndNotes) {
  Json payload = power_payload_json("HOB", sample_cards(3));
  // Null evidence is allowed: the card stays in raw_evidence as null but gets no entry in
  // evidence, hence three ratings and two notes below.
  card_of(payload, "1003")["raw_evidence"] = nullptr;
  // The edit above changed hashed content, so without a new seal the parser would stop at the
  // hash.
  seal_power_payload(payload, "HOB");
  auto read = parse_power_payload(entry_for("HOB", 3), "native", text_of(payload));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->ratings.size(), 3u);
  EXPECT_EQ(read->ratings.at(1002).name, "Test Card 2");
  EXPECT_EQ(read->power.set, "HOB");
  EXPECT_EQ(read->power.format, "Limited");
  // Compared with the sealed payload rather than a fixed text, since sealing happens after the
  // edit.
  EXPECT_EQ(read->power.catalog_revision, payload["catalog_revision"].get<std::string>());
  EXPECT_DOUBLE_EQ(read->power.intrinsic.at(1002), 21.0);
  EXPECT_EQ(read->power.raw_evidence.at(1001)["grade"], "B");
  EXPECT_TRUE(read->power.raw_evidence.at(1003)->is_null());
  ASSERT_EQ(read->power.evidence.size(), 2u);
  EXPECT_EQ(read->power.evidence.at(1001), (RatingSourceNote{"17Lands", "B", false, true}));
}

TEST(PowerPayload, EveryCheckHasItsOwnMessage) {
  // Rows without resealing show the order of checks: missing ratings are reported as missing even
  // though the hash is stale. A revision made of the hash's first 16 characters is accepted, while
  // the 15 characters after its first one are refused.
  const std::vector<Case> cases = {
      {"not JSON", [](Json& p) { p = "{"; }, "", "native", false},
      {"unknown member", [](Json& p) { p["generation"] = 3; }, "unknown power field: generation"},
      {"first unknown in byte order",
       [](Json& p) {
         // Added in the opposite order to the one expected, so the message shows that names are
         // compared by byte, capitals before small letters, and not by insertion.
         p["zeta"] = 1;
         p["Alpha"] = 1;
       },
       "unknown power field: Alpha"},
      {"schema 1.0", [](Json& p) { p["schema_version"] = 1.0; }, "power identity or schema mismatch"},
      {"schema missing", [](Json& p) { p.erase("schema_version"); }, "power identity or schema mismatch"},
      {"set in small letters", [](Json& p) { p["set"] = "hob"; }, "power identity or schema mismatch"},
      {"format Draft", [](Json& p) { p["format"] = "PremierDraft"; }, "power identity or schema mismatch"},
      {"no ratings", [](Json& p) { p.erase("ratings"); }, "power ratings missing", "native", false},
      {"no cards", [](Json& p) { p.erase("cards"); }, "power cards missing", "native", false},
      {"hash of other content", [](Json& p) { p["ratings"][0]["name"] = "Changed"; }, "power catalog_hash mismatch",
       "native", false},
      {"hash in capitals",
       [](Json& p) {
         // The digits stay the same and only the case of the letters changes, so this row shows
         // that the hash is compared exactly.
         std::string hash = p["catalog_hash"];
         for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         p["catalog_hash"] = hash;
       },
       "power catalog_hash mismatch", "native", false},
      {"revision not a string", [](Json& p) { p["catalog_revision"] = 7; }, "power revision missing", "native", false},
      {"revision blank", [](Json& p) { p["catalog_revision"] = " "; }, "invalid catalog revision", "native", false},
      {"revision of the hash's first 16",
       [](Json& p) { p["catalog_revision"] = p["catalog_hash"].get<std::string>().substr(0, 16); }, "", "native",
       false},
      {"revision of 15",
       [](Json& p) { p["catalog_revision"] = p["catalog_hash"].get<std::string>().substr(1, 15); },
       "power revision/hash mismatch", "native", false},
      {"revision of other digits", [](Json& p) { p["catalog_revision"] = "quor-0000000000000000"; },
       "power revision/hash mismatch", "native", false},
      {"ratings an object", [](Json& p) { p["ratings"] = Json::object(); }, "power ratings must be an array"},
      {"rating a number", [](Json& p) { p["ratings"][0] = 5; }, "rating must be object"},
      {"extra rating member", [](Json& p) { p["ratings"][0]["mtga_id_2"] = 5; }, "unknown rating field: mtga_id_2"},
      {"rating without name", [](Json& p) { p["ratings"][0].erase("name"); }, "invalid rating: missing field `name` at line 1 column *"},
      {"blank rating name", [](Json& p) { p["ratings"][0]["name"] = "  "; }, "rating identity or image URL rejected"},
      {"control in rating name", [](Json& p) { p["ratings"][0]["name"] = "A\x7F"; },
       "rating identity or image URL rejected"},
      {"rating url elsewhere", [](Json& p) { p["ratings"][0]["url"] = "https://example.com/x.jpg"; },
       "rating identity or image URL rejected"},
      {"empty rating url", [](Json& p) { p["ratings"][0]["url"] = ""; }, ""},
      {"duplicate rating", [](Json& p) { p["ratings"][1]["mtga_id"] = 1001; }, "duplicate rating id"},
      {"rating id 0", [](Json& p) { p["ratings"][0]["mtga_id"] = 0; }, "invalid native or zero rating id"},
      {"cards an array", [](Json& p) { p["cards"] = Json::array(); }, "power cards must be an object"},
      {"card id with a minus", [](Json& p) { rename_card(p, "1001", "-1001"); }, "invalid power card id"},
      {"card id with a space", [](Json& p) { rename_card(p, "1001", " 1001"); }, "invalid power card id"},
      {"card id beyond u32", [](Json& p) { rename_card(p, "1001", "4294967296"); }, "invalid power card id"},
      {"card id +1001", [](Json& p) { rename_card(p, "1001", "+1001"); }, ""},
      {"card id 01001", [](Json& p) { rename_card(p, "1001", "01001"); }, ""},
      {"card id 0", [](Json& p) { rename_card(p, "1001", "0"); }, "invalid native or zero power card id"},
      {"card a number", [](Json& p) { card_of(p, "1001") = 30; }, "power card must be an object"},
      {"extra card member", [](Json& p) { card_of(p, "1001")["score"] = 30; }, "unknown power card field: score"},
      {"no intrinsic", [](Json& p) { card_of(p, "1001").erase("intrinsic"); }, "intrinsic missing"},
      {"intrinsic text", [](Json& p) { card_of(p, "1001")["intrinsic"] = "30"; }, "intrinsic missing"},
      {"intrinsic 0.999", [](Json& p) { card_of(p, "1001")["intrinsic"] = 0.999; },
       "intrinsic must be finite and in 1..=55"},
      {"intrinsic 55.0001", [](Json& p) { card_of(p, "1001")["intrinsic"] = 55.0001; },
       "intrinsic must be finite and in 1..=55"},
      {"intrinsic 1 and 55",
       [](Json& p) {
         // Tests both ends of the range in one payload. The evidence is set to null because its
         // floor and ceiling could refuse the new values for a different reason.
         card_of(p, "1001")["intrinsic"] = 1;
         card_of(p, "1001")["raw_evidence"] = nullptr;
         card_of(p, "1002")["intrinsic"] = 55;
         card_of(p, "1002")["raw_evidence"] = nullptr;
       },
       ""},
      {"evidence a list", [](Json& p) { evidence_of(p) = Json::array(); }, "raw_evidence must be an object"},
      {"extra evidence member", [](Json& p) { evidence_of(p)["score"] = 3; }, "unknown raw_evidence field: score"},
      {"floor a string", [](Json& p) { evidence_of(p)["floor"] = "20"; }, "raw_evidence floor must be a number"},
      {"ceiling 56", [](Json& p) { evidence_of(p)["ceiling"] = 56; }, "raw_evidence ceiling out of range"},
      {"floor above ceiling",
       [](Json& p) {
         // Both numbers lie within the allowed range, so their order is the one thing wrong. No
         // intrinsic fits between 25 and 24, so the message also shows that the pair is checked
         // before the intrinsic is compared with it.
         evidence_of(p)["floor"] = 25;
         evidence_of(p)["ceiling"] = 24;
       },
       "raw_evidence floor exceeds ceiling"},
      {"confidence 1.5", [](Json& p) { evidence_of(p)["confidence"] = 1.5; }, "raw_evidence confidence out of range"},
      {"weight negative", [](Json& p) { evidence_of(p)["evidence_weight"] = -0.1; },
       "raw_evidence evidence_weight out of range"},
      {"weight text", [](Json& p) { evidence_of(p)["evidence_weight"] = "x"; },
       "raw_evidence evidence_weight must be a number"},
      {"grade a number", [](Json& p) { evidence_of(p)["grade"] = 5; }, "raw_evidence grade must be a string"},
      {"grade E", [](Json& p) { evidence_of(p)["grade"] = "E"; }, "raw_evidence grade is invalid"},
      {"grade F+", [](Json& p) { evidence_of(p)["grade"] = "F+"; }, "raw_evidence grade is invalid"},
      {"empty grade and source",
       [](Json& p) {
         // Empty text passes for these two members, although is_evidence_grade refuses an empty
         // grade; a source of spaces or an empty methodology_version is refused.
         evidence_of(p)["grade"] = "";
         evidence_of(p)["source"] = "";
       },
       ""},
      {"source a number", [](Json& p) { evidence_of(p)["source"] = 1; }, "raw_evidence source must be a string"},
      {"source of spaces", [](Json& p) { evidence_of(p)["source"] = "   "; }, "invalid raw_evidence source"},
      {"revision a number", [](Json& p) { evidence_of(p)["catalog_revision"] = 1; },
       "raw_evidence catalog_revision must be a string"},
      {"empty methodology", [](Json& p) { evidence_of(p)["methodology_version"] = ""; }, "invalid raw_evidence string"},
      {"proxy text", [](Json& p) { evidence_of(p)["proxy"] = "no"; }, "raw_evidence proxy must be boolean"},
      {"observed number", [](Json& p) { evidence_of(p)["observed"] = 1; }, "raw_evidence observed must be boolean"},
      {"floor above intrinsic", [](Json& p) {
         // Equal bounds are a valid pair, so the comparison with the intrinsic is reached, and 29
         // is below 30.
         evidence_of(p)["floor"] = 30;
         evidence_of(p)["ceiling"] = 30;
         card_of(p, "1001")["intrinsic"] = 29;
       },
       "intrinsic is outside its reviewed bounds"},
      {"ceiling below intrinsic",
       [](Json& p) {
         // The floor is removed so that the pair check cannot fire first. It also shows that a
         // ceiling without a floor is still applied.
         evidence_of(p).erase("floor");
         evidence_of(p)["ceiling"] = 19.5;
       },
       "intrinsic is outside its reviewed bounds"},
      {"ratings in another order",
       [](Json& p) {
         // Moves the first rating to the end. The rosters are matched by id, so the order of the
         // list makes no difference once the hash is recomputed.
         Json first = p["ratings"][0];
         p["ratings"].erase(0);
         p["ratings"].push_back(first);
       },
       ""},
      {"one extra rating",
       [](Json& p) {
         // The copy gets an id of its own, since keeping 1001 would be refused as a duplicate
         // before the rosters are compared.
         Json extra = p["ratings"][0];
         extra["mtga_id"] = 2000;
         p["ratings"].push_back(extra);
       },
       "power ratings/cards roster mismatch"},
      {"one extra card", [](Json& p) { p["cards"]["2000"] = p["cards"]["1001"]; }, "power ratings/cards roster mismatch"},
      {"native id 3000000000", [](Json& p) { set_id(p, 3'000'000'000u); }, "invalid native or zero rating id"},
      {"native id 2999999999", [](Json& p) { set_id(p, 2'999'999'999u); }, ""},
      {"browser id 3000000000", [](Json& p) { set_id(p, 3'000'000'000u); }, "", "browser"},
      {"browser id 0", [](Json& p) { p["ratings"][0]["mtga_id"] = 0; }, "invalid native or zero rating id", "browser"},
  };
  for (const auto& c : cases) {
    // A fresh payload for each row, with cards 1001 and 1002, so no edit carries over to the next.
    Json payload = power_payload_json("HOB", sample_cards(2));
    c.change(payload);
    // Has to come after the edit, since it hashes what the payload then holds. For rows that test
    // the hash it would write the right one back.
    if (c.reseal) seal_power_payload(payload, "HOB");
    // A string payload is passed as it is. Run through text_of it would become a quoted JSON
    // string, which is valid JSON and would miss the syntax error.
    std::string text = payload.is_string() ? payload.get<std::string>() : text_of(payload);
    auto read = parse_power_payload(entry_for("HOB", 2), c.platform, text);
    // Chosen by name because its error column is empty, which would otherwise mean that the
    // payload is valid.
    if (c.name == "not JSON") {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().starts_with("invalid power JSON: ")) << read.error();
    } else if (c.error.empty()) {
      EXPECT_TRUE(read) << c.name << ": " << read.error();
    } else if (c.error.ends_with('*')) {
      ASSERT_FALSE(read) << c.name;
      // The star is cut off and the rest compared as a beginning, because the column number in
      // that message depends on the length of the text.
      EXPECT_TRUE(read.error().starts_with(c.error.substr(0, c.error.size() - 1))) << c.name << ": " << read.error();
    } else {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }
}

TEST(PowerPayload, TopLevelMustBeAnObject) {
  // Valid JSON of the wrong type, so the refusal comes from the parser's own check and not from
  // the JSON syntax.
  auto read = parse_power_payload(entry_for("HOB", 1), "native", "[1]");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "power must be an object");
}

// The table above shows that these spellings are accepted; this test adds that the result is filed
// under the number 1001.
TEST(PowerPayload, CardIdsWithSignOrLeadingZerosNameTheSameCard) {
  for (std::string name : {"+1001", "01001"}) {
    // The rating keeps 1001 while the card key is respelled, so the rosters match only if the key
    // is read as a number.
    Json payload = power_payload_json("HOB", sample_cards(1));
    rename_card(payload, "1001", name);
    seal_power_payload(payload, "HOB");
    auto read = parse_power_payload(entry_for("HOB", 1), "native", text_of(payload));
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE(read->power.intrinsic.contains(1001)) << name;
  }
}

// Letters A to D in three forms each make twelve, and the bare F is the thirteenth.
TEST(EvidenceGrade, ThirteenGradesAndNoOthers) {
  for (std::string_view grade : {"A+", "A", "A-", "B+", "B", "B-", "C+", "C", "C-", "D+", "D", "D-", "F"}) {
    EXPECT_TRUE(is_evidence_grade(grade)) << grade;
  }
  // The whole text must match: a small letter, a trailing space or a sign after F is enough to be
  // refused.
  for (std::string_view grade : {"", "E", "F+", "F-", "a", "A+ ", "B?"}) EXPECT_FALSE(is_evidence_grade(grade)) << grade;
}

}  // namespace
}  // namespace quor::draft::catalog

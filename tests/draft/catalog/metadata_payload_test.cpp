/*
 * Runs the metadata payload parser over tables of JSON payloads and compares its verdict, message
 * or attributes with the expected ones. The first test builds a fresh valid payload per row,
 * applies that row's change, turns the result into text and parses it beside a catalog entry and a
 * rating map that stay unchanged, so a refusal is due to the changed payload or the chosen
 * platform. The second parses one payload with a card per row and checks the derived mana value
 * and creature flag. The last calls the two mana cost functions directly, without a payload.
 */
#include "draft/catalog/metadata_payload.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "draft/catalog/catalog_fixtures.h"

namespace quor::draft::catalog {
namespace {

using testing::Json;
using testing::metadata_payload_json;
using testing::sample_cards;
using testing::text_of;

// Shared by the catalog entry and the payload, because the parser refuses a payload whose identity
// names another revision than the entry. Changing one side alone makes the valid cases fail.
const std::string kRevision = testing::hex64("metadata revision");

// The fixture's own revision is overwritten so that the entry and the payloads built with
// kRevision agree.
CatalogSet entry_for(std::string_view code, std::uint64_t cards) {
  Json set = testing::sample_set(code, cards);
  set["source_revision"] = kRevision;
  return read_catalog_set(text_of(set)).value();
}

// Plays the part of the power roster, against which the metadata card ids are compared. It must be
// built from the same cards as the payload, or the roster check fires before the check a case is
// after.
RatingMap ratings_for(const std::vector<testing::TestCard>& cards) {
  RatingMap ratings;
  for (const auto& card : cards) {
    Rating rating;
    rating.mtga_id = card.id;
    rating.name = card.name;
    ratings[card.id] = rating;
  }
  return ratings;
}

// Gives a reference into the payload, so assigning to it edits the payload. operator[] adds a
// member that is missing, so a case that removes card 1001 has to copy it first.
Json& card(Json& payload) { return payload["cards"]["1001"]; }

// One row: a single edit to a valid payload and the message it must lead to.
struct Case {
  std::string name;
  std::function<void(Json&)> change;
  std::string error;  // empty: stays valid
  // Passed to the parser and not written into the payload, so a row can pair a platform with the
  // wrong identity kind.
  std::string platform = "native";
};

TEST(MetadataPayload, EveryCheckHasItsOwnMessage) {
  // Messages are compared whole, so rewording one in the parser means changing it here too. The
  // valid rows next to refused ones mark the limits: a mana value of 100 passes and 101 does not,
  // and the same upper limit holds for a derived value, where {99}{2} gives 101.
  const std::vector<Case> cases = {
      {"valid", [](Json&) {}, ""},
      {"unknown member", [](Json& p) { p["notes"] = 1; }, "unknown metadata field: notes"},
      {"other set", [](Json& p) { p["set"] = "FRA"; }, "metadata identity/format/attribution mismatch"},
      {"format Draft", [](Json& p) { p["format"] = "Draft"; }, "metadata identity/format/attribution mismatch"},
      {"identity a string", [](Json& p) { p["identity"] = "arena"; }, "metadata identity/format/attribution mismatch"},
      {"attribution of spaces", [](Json& p) { p["attribution"] = "   "; },
       "metadata identity/format/attribution mismatch"},
      {"no attribution", [](Json& p) { p.erase("attribution"); }, "metadata identity/format/attribution mismatch"},
      {"unknown identity member", [](Json& p) { p["identity"]["date"] = 1; }, "unknown metadata identity field: date"},
      {"native payload of kind browser", [](Json& p) { p["identity"]["kind"] = "browser"; },
       "metadata identity/revision binding mismatch"},
      {"browser payload of kind arena", [](Json&) {}, "metadata identity/revision binding mismatch", "browser"},
      {"browser payload of kind browser", [](Json& p) { p["identity"]["kind"] = "browser"; }, "", "browser"},
      {"other revision", [](Json& p) { p["identity"]["source_revision"] = testing::hex64("other"); },
       "metadata identity/revision binding mismatch"},
      {"identity set missing", [](Json& p) { p["identity"].erase("set"); },
       "metadata identity/revision binding mismatch"},
      {"cards a list", [](Json& p) { p["cards"] = Json::array(); }, "metadata cards missing"},
      {"one card too many", [](Json& p) { p["cards"]["1003"] = card(p); }, "metadata roster count mismatch"},
      {"one card too few", [](Json& p) { p["cards"].erase("1002"); }, "metadata roster count mismatch"},
      {"card outside the roster",
       [](Json& p) {
         // Adding one card and removing another keeps the count at two, so the count check passes
         // and the comparison of ids is reached: 1002 and 1003 against 1001 and 1002.
         p["cards"]["1003"] = card(p);
         p["cards"].erase("1001");
       },
       "metadata/power roster mismatch"},
      {"card id x",
       [](Json& p) {
         // The count again stays at two, so it is the key that is refused and not the number of
         // cards.
         p["cards"]["x"] = card(p);
         p["cards"].erase("1001");
       },
       "invalid metadata card id"},
      {"card a string", [](Json& p) { card(p) = "card"; }, "metadata card must be object"},
      {"unknown card member", [](Json& p) { card(p)["power"] = "2"; }, "unknown metadata card field: power"},
      {"image null", [](Json& p) { card(p)["image"] = nullptr; }, "metadata image must be string"},
      {"art_crop number", [](Json& p) { card(p)["art_crop"] = 1; }, "metadata image must be string"},
      {"empty image", [](Json& p) { card(p)["image"] = ""; }, "metadata image host rejected"},
      {"image with a space", [](Json& p) { card(p)["image"] = "https://cards.scryfall.io/a b.jpg"; },
       "metadata image host rejected"},
      {"art_crop elsewhere", [](Json& p) { card(p)["art_crop"] = "http://cards.scryfall.io/a.jpg"; },
       "metadata image host rejected"},
      {"keywords a string", [](Json& p) { card(p)["keywords"] = "Flying"; }, "metadata keywords must be an array"},
      {"keyword a number", [](Json& p) { card(p)["keywords"] = {"Flying", 2}; }, "metadata keyword must be a string"},
      {"mana_cost a number", [](Json& p) { card(p)["mana_cost"] = 2; }, "metadata mana_cost must be a string"},
      {"mana_cost of spaces", [](Json& p) { card(p)["mana_cost"] = "  "; }, "metadata mana_cost is empty"},
      {"mana_cost lower case", [](Json& p) { card(p)["mana_cost"] = "{w}"; }, "malformed metadata mana_cost"},
      {"mana_value a string", [](Json& p) { card(p)["mana_value"] = "2"; }, "metadata mana_value must be a number"},
      {"mana_value -1", [](Json& p) { card(p)["mana_value"] = -1; }, "invalid metadata mana value"},
      {"mana_value -0", [](Json& p) { card(p)["mana_value"] = -0.0; }, ""},
      {"mana_value 0", [](Json& p) { card(p)["mana_value"] = 0; }, ""},
      {"mana_value 100", [](Json& p) { card(p)["mana_value"] = 100; }, ""},
      {"mana_value 101", [](Json& p) { card(p)["mana_value"] = 101; }, "metadata mana value outside supported range"},
      {"derived value above 100", [](Json& p) { card(p)["mana_cost"] = "{99}{2}"; },
       "metadata mana value outside supported range"},
      {"no type line", [](Json& p) { card(p).erase("type_line"); }, "metadata type_line missing"},
      {"blank type line", [](Json& p) { card(p)["type_line"] = " "; }, "metadata type_line missing"},
      {"instant without cost or value",
       [](Json& p) {
         // With neither a cost nor a value, the type line decides. An instant is refused here,
         // while the lands in the next test get 0.
         card(p).erase("mana_cost");
         card(p)["type_line"] = "Instant";
       },
       "metadata mana value missing"},
      {"oracle_text a list", [](Json& p) { card(p)["oracle_text"] = Json::array(); },
       "metadata text field must be a string"},
  };
  // Two cards, with ids 1001 and 1002, to agree with the count of 2 given to entry_for below.
  const auto cards = sample_cards(2);
  for (const auto& c : cases) {
    // Every case starts from a native payload; the browser cases change its kind themselves.
    Json payload = metadata_payload_json("HOB", kRevision, cards, "arena");
    c.change(payload);
    auto read = parse_metadata_payload(entry_for("HOB", 2), c.platform, text_of(payload), ratings_for(cards));
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.name << ": " << read.error();
    } else {
      // An assertion, because reading the error of a successful result makes no sense. It ends the
      // test, so later rows do not run after such a failure.
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }
  // Cut-off text cannot be made by editing a Json value, so it is passed directly. The message is
  // compared by its beginning, which leaves the JSON parser's own wording open.
  auto broken = parse_metadata_payload(entry_for("HOB", 2), "native", "{\"set\":", ratings_for(cards));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("invalid metadata JSON: ")) << broken.error();
  EXPECT_EQ(parse_metadata_payload(entry_for("HOB", 2), "native", "[]", ratings_for(cards)).error(),
            "metadata must be an object");
}

// Puts all rows into one payload, one card per row, so a single refused row fails the whole parse
// and the message is then the only hint.
TEST(MetadataPayload, AttributesComeFromTypeLineAndManaValue) {
  struct Card {
    std::string type_line;
    // Absent and empty differ: nullopt leaves the member out, while an empty string is written and
    // counts as a cost of 0, as the sorcery row shows.
    std::optional<std::string> mana_cost;
    std::optional<double> mana_value;
    double expected_value;
    bool creature;
  };
  // Worked values: {2}{W}{W} is 2 + 1 + 1 = 4, {X}{R} is 0 + 1 = 1, and {W/P} counts 1 each time.
  // In a cost or type line with two halves, the part before the double slash decides, so {1}{U} //
  // {3}{B} is 2 and the equipment with a golem behind it is no creature. The word Creature must
  // have its capital.
  const std::vector<Card> cards = {
      {"Legendary Creature \u2014 Elf Druid", "{2}{W}{W}", std::nullopt, 4, true},
      {"Artifact \u2014 Equipment // Creature \u2014 Golem", "{X}{R}", std::nullopt, 1, false},
      {"Land Creature \u2014 Forest Dryad", std::nullopt, std::nullopt, 0, true},
      {"creature \u2014 Elf", "{W/P}{W/P}", std::nullopt, 2, false},
      {"Instant", "{1}{U} // {3}{B}", std::nullopt, 2, false},
      {"Sorcery", "", std::nullopt, 0, false},
      {"Creature\u2003\u2014 Bear", "{1}", 3.0, 3, true},  // a given value wins; em space splits words
      {"Basic Land \u2014 Forest", std::nullopt, std::nullopt, 0, false},
  };
  // Rows and cards are paired by index, so there must be as many cards as rows.
  auto test_cards = sample_cards(cards.size());
  Json payload = metadata_payload_json("HOB", kRevision, test_cards);
  for (std::size_t i = 0; i < cards.size(); ++i) {
    Json& entry = payload["cards"][std::to_string(test_cards[i].id)];
    entry["type_line"] = cards[i].type_line;
    // Removes any cost the fixture wrote, or rows without a cost would be judged by that one.
    entry.erase("mana_cost");
    if (cards[i].mana_cost) entry["mana_cost"] = *cards[i].mana_cost;
    if (cards[i].mana_value) entry["mana_value"] = *cards[i].mana_value;
  }
  auto attrs = parse_metadata_payload(entry_for("HOB", cards.size()), "native", text_of(payload),
                                      ratings_for(test_cards));
  ASSERT_TRUE(attrs) << attrs.error();
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const CardAttrs& got = attrs->at(test_cards[i].id);
    EXPECT_DOUBLE_EQ(got.mana_value, cards[i].expected_value) << cards[i].type_line;
    EXPECT_EQ(got.creature, cards[i].creature) << cards[i].type_line;
  }
}

TEST(ManaCost, SymbolsBracesAndWhatLiesOutside) {
  struct Case {
    std::string cost;
    bool valid;
  };
  // Text outside the braces is tolerated, as in x{R}, but at least one symbol in braces is needed,
  // so a bare W fails. Braces must pair up: a stray closing one or an unfinished opening one is
  // refused.
  const std::vector<Case> cases = {
      {"{2}{W}{W}", true}, {"{W/P}", true},  {"{10}", true}, {"x{R}", true}, {"{R}x", true},
      {"{C}{X}{H}{Y}", true}, {"{w}", false}, {"{S}", false}, {"{}", false}, {"W", false},
      {"{2}}", false},     {"{2", false},    {"{2}{", false},
  };
  for (const auto& c : cases) {
    auto status = check_mana_cost(c.cost);
    EXPECT_EQ(status.has_value(), c.valid) << c.cost;
    if (!status) {
      EXPECT_EQ(status.error(), "malformed metadata mana_cost") << c.cost;
    }
  }
  // Blank text has its own message, apart from the malformed one.
  EXPECT_EQ(check_mana_cost(" \t").error(), "metadata mana_cost is empty");
  EXPECT_EQ(metadata_mana_value(std::nullopt, std::nullopt), std::nullopt);
  // The cost is summed without regard to the case of x, which adds nothing: 10 + 0 = 10.
  EXPECT_EQ(metadata_mana_value(std::nullopt, "{10}{x}"), 10.0);
  // A given value wins over the cost and keeps its fraction.
  EXPECT_EQ(metadata_mana_value(2.5, "{10}"), 2.5);
}

}  // namespace
}  // namespace quor::draft::catalog

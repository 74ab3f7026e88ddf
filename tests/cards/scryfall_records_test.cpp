/*
 * Checks how Scryfall card JSON becomes ScryfallCard records, and how metadata and image addresses
 * are then drawn from those records. The parsing tests feed fixture files or short inline bodies
 * to the two parse functions and look at the result or at whether it failed. The metadata and
 * image tests mostly skip the parser: two small builders make cards by hand, so a table row shows
 * just the fields that matter to it. Fixture cards come back at the end of some tests to confirm
 * that the same rules hold on full-sized data. Tables carry a label that is printed with a failing
 * row, and the tests share no mutable state.
 */
#include "cards/scryfall_records.h"

#include <gtest/gtest.h>

#include "cards/scryfall_test_support.h"

namespace quor::cards {
namespace {

using testing::collection_reply;
using testing::scryfall_fixture;

// images_from_scryfall_card compares this prefix with case respected, so the expected addresses in
// the image tests must be built on it.
const std::string kImageBase = "https://cards.scryfall.io/";

// On this card the costs and images sit on the faces: the card-level cost is an empty string and
// image_uris is absent, and the parser must leave them so instead of filling them from a face.
// Falling back to faces is left to the metadata and image functions.
TEST(ScryfallParse, RealModalTwoFacedCardReadsItsDeclaredFieldsOnly) {
  Result<ScryfallCard> card = parse_scryfall_card(scryfall_fixture("card_shatterskull_smashing.json"));
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->name, "Shatterskull Smashing // Shatterskull, the Hammer Pass");
  EXPECT_EQ(card->mana_cost, "");
  EXPECT_EQ(card->cmc, 2.0f);
  EXPECT_TRUE(card->colors.empty());
  EXPECT_EQ(card->type_line, "Sorcery // Land");
  EXPECT_EQ(card->rarity, "mythic");
  EXPECT_EQ(card->set, "znr");
  EXPECT_FALSE(card->image_uris);
  // ASSERT stops the test here on a wrong count, because indexing the faces below would otherwise
  // run out of range.
  ASSERT_EQ(card->card_faces.size(), 2u);
  EXPECT_EQ(card->card_faces[0].mana_cost, "{X}{R}{R}");
  EXPECT_EQ(card->card_faces[1].mana_cost, "");
  EXPECT_EQ(card->card_faces[1].oracle_text,
            "As this land enters, you may pay 3 life. If you don't, it enters tapped.\n{T}: Add {R}.");
  ASSERT_TRUE(card->card_faces[0].image_uris);
  EXPECT_EQ(card->card_faces[0].image_uris->at("art_crop"),
            kImageBase + "art_crop/front/b/c/bc7239ea-f8aa-4a6f-87bd-c35359635673.jpg?1604197844");
}

// Cards and missing names arrive in two separate lists, and each keeps its own order. A missing
// entry is reduced to its name.
TEST(ScryfallParse, CollectionReplyKeepsReplyOrderOfCardsAndMissingNames) {
  const std::string body = collection_reply(
      {scryfall_fixture("card_muldrotha.json"), scryfall_fixture("card_shatterskull_smashing.json")},
      {"Xyzzy the Nonexistent", "Plugh"});
  Result<ScryfallCollectionResponse> reply = parse_collection_response(body);
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->data.size(), 2u);
  EXPECT_EQ(reply->data[0].name, "Muldrotha, the Gravetide");
  EXPECT_EQ(reply->data[0].colors, (std::vector<std::string>{"B", "G", "U"}));
  EXPECT_EQ(reply->data[0].cmc, 6.0f);
  EXPECT_EQ(reply->data[1].set, "znr");
  EXPECT_EQ(reply->not_found,
            (std::vector<ScryfallMissingCard>{{"Xyzzy the Nonexistent"}, {"Plugh"}}));
}

// Declared keys are strict: a wrong type, a null where text is expected or a second occurrence
// fails the whole reply, even if just one card is affected. Undeclared keys are skipped whatever
// they hold, repeats included. Keys are matched with case respected, so "CMC" counts as undeclared
// and its text value does no harm.
TEST(ScryfallParse, ReadingRules) {
  struct Case {
    const char* label;
    std::string body;
    bool parses;
  };
  // Both lists may be missing, so "{}" parses, but an entry in either list needs a name.
  // image_uris may be null because it is optional in the record, while mana_cost is a plain string
  // and may not.
  const std::vector<Case> cases = {
      {"empty object", "{}", true},
      {"white space around", " \t\r\n{\"data\":[]}\n ", true},
      {"anything after the object", "{} x", false},
      {"a second object", "{}{}", false},
      {"not an object", "[]", false},
      {"not JSON", "<html>busy</html>", false},
      {"empty body", "", false},
      {"card without name", R"({"data":[{"set":"lci"}]})", false},
      {"missing card without name", R"({"not_found":[{"set":"lci"}]})", false},
      {"image_uris null", R"({"data":[{"name":"A","image_uris":null}]})", true},
      {"mana_cost null", R"({"data":[{"name":"A","mana_cost":null}]})", false},
      {"cmc as text", R"({"data":[{"name":"A","cmc":"3"}]})", false},
      {"number inside colors", R"({"data":[{"name":"A","colors":["W",1]}]})", false},
      {"image address not text", R"({"data":[{"name":"A","image_uris":{"png":7}}]})", false},
      {"face image address not text", R"({"data":[{"name":"A","card_faces":[{"image_uris":{"normal":[]}}]}]})", false},
      {"face mana_cost null", R"({"data":[{"name":"A","card_faces":[{"mana_cost":null}]}]})", false},
      {"declared key twice", R"({"data":[{"name":"A","name":"B"}]})", false},
      {"data twice", R"({"data":[],"data":[]})", false},
      {"undeclared key twice", R"({"data":[{"name":"A","lang":"en","lang":"de"}]})", true},
      {"undeclared nested values", R"({"has_more":false,"data":[{"name":"A","legalities":{"x":[1,{"y":null}]},
        "card_faces":[{"object":"card_face","colors":[3],"name":7}]}],"warnings":[[]]})", true},
      {"data not a list", R"({"data":{}})", false},
      {"upper-case key is undeclared", R"({"data":[{"name":"A","CMC":"x"}]})", true},
      {"nested too deep", std::string(100000, '[') + std::string(100000, ']'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_collection_response(c.body).has_value(), c.parses) << c.label;
  }
}

// Parsing neither trims nor changes case; code that compares names or sets has to do that itself.
// Inside image_uris a repeated key overwrites the earlier value, unlike a repeated declared key,
// which fails the parse.
TEST(ScryfallParse, ValuesAreHeldAsReceived) {
  Result<ScryfallCard> card = parse_scryfall_card(
      R"({"name":"  Fire // Ice ","cmc":3,"set":"LCI","image_uris":{"normal":"a","normal":"b"}})");
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->name, "  Fire // Ice ");
  EXPECT_EQ(card->cmc, 3.0f);
  EXPECT_EQ(card->set, "LCI");
  EXPECT_EQ(card->image_uris->at("normal"), "b");  // the later value of a repeated key
  EXPECT_FALSE(parse_scryfall_card(R"({"name":"A"} ,)"));
}

// Gives one face per entry of face_costs, in the same order, with everything but the cost left at
// its default.
ScryfallCard card_with_costs(std::string mana_cost, std::vector<std::string> face_costs) {
  ScryfallCard card;
  card.name = "Card";
  card.mana_cost = std::move(mana_cost);
  // The loop variable is a non-const reference, since std::move on a const one would quietly copy.
  for (std::string& cost : face_costs) card.card_faces.push_back({.mana_cost = std::move(cost)});
  return card;
}

// A card's own cost wins when it holds anything but white space, and is then returned with its
// spaces intact. Otherwise the non-blank face costs are joined with " // ". Blank faces are
// dropped before joining, so " " and "{B}" give "{B}" with no stray separator. If nothing is left,
// as for a land, the card yields no metadata at all.
TEST(ScryfallMetadata, ManaCostFallsBackToTheNonBlankFaceCosts) {
  struct Case {
    const char* label;
    ScryfallCard card;
    std::optional<std::string> mana_cost;  // none: the card gives no metadata
  };
  const std::vector<Case> cases = {
      {"own cost kept untrimmed", card_with_costs(" {1}{W} // {2}{U}", {"{9}"}), " {1}{W} // {2}{U}"},
      {"first face only", card_with_costs("", {"{X}{R}{R}", ""}), "{X}{R}{R}"},
      {"both faces", card_with_costs("", {"{1}{G}", "{3}{U}"}), "{1}{G} // {3}{U}"},
      {"blank own cost uses faces", card_with_costs("   ", {" ", "{B}"}), "{B}"},
      {"land without faces", card_with_costs("", {}), std::nullopt},
      {"no face has a cost", card_with_costs("\t", {"", "  "}), std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<ScryfallMetadata> metadata = metadata_from_scryfall_card(c.card);
    // Both sides are optionals, so a row expecting no metadata is compared in the same way as one
    // expecting a cost.
    EXPECT_EQ(metadata ? std::optional(metadata->mana_cost) : std::nullopt, c.mana_cost) << c.label;
  }
}

// The list of colours is joined without separators, so "B", "G", "U" becomes "BGU" in the order
// received. The escaped bytes in the type line are the UTF-8 form of a long dash.
TEST(ScryfallMetadata, TakesTheOtherFieldsAsReceived) {
  Result<ScryfallCard> muldrotha = parse_scryfall_card(scryfall_fixture("card_muldrotha.json"));
  ASSERT_TRUE(muldrotha);
  EXPECT_EQ(metadata_from_scryfall_card(*muldrotha),
            (ScryfallMetadata{.name = "Muldrotha, the Gravetide",
                              .mana_cost = "{3}{B}{G}{U}",
                              .colors = "BGU",
                              .type_line = "Legendary Creature \xE2\x80\x94 Elemental Avatar",
                              .rarity = "mythic",
                              .set = "ecc",
                              .cmc = 6.0f}));
  // A card without card-level colours has none, whatever its faces say.
  Result<ScryfallCard> smashing = parse_scryfall_card(scryfall_fixture("card_shatterskull_smashing.json"));
  ASSERT_TRUE(smashing);
  std::optional<ScryfallMetadata> metadata = metadata_from_scryfall_card(*smashing);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->colors, "");
  EXPECT_EQ(metadata->mana_cost, "{X}{R}{R}");
}

// Passing first_face adds two faces, the second with its own normal image, back.jpg. Code that
// took the wrong face would return that address and fail the comparison. Without first_face the
// card has no faces.
ScryfallCard imaged_card(std::string name, std::string set, std::optional<ScryfallImageUris> own,
                         std::optional<ScryfallImageUris> first_face = std::nullopt) {
  ScryfallCard card;
  card.name = std::move(name);
  card.set = std::move(set);
  card.image_uris = std::move(own);
  if (first_face) {
    card.card_faces.push_back({.image_uris = std::move(first_face)});
    card.card_faces.push_back({.image_uris = ScryfallImageUris{{"normal", kImageBase + "back.jpg"}}});
  }
  return card;
}

// A request matches on the full name or on the front half before " // ", together with the set,
// ignoring ASCII case. Nothing is trimmed, so "Fire " and " mh2" both miss.
TEST(ScryfallImages, RequestMatching) {
  const ScryfallImageUris both{{"normal", kImageBase + "n.jpg"}, {"art_crop", kImageBase + "a.jpg"}};
  const ScryfallCard two_faced = imaged_card("Fire // Ice", "mh2", both);
  struct Case {
    const char* label;
    ImageRequest request;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"front face", {"Fire", "mh2"}, true},
      {"full name, as a two-faced card is cached", {"Fire // Ice", "mh2"}, true},
      {"ASCII case of name and set", {"FIRE // ice", "MH2"}, true},
      {"back face", {"Ice", "mh2"}, false},
      {"other set", {"Fire", "mh3"}, false},
      {"blank set", {"Fire", "  "}, false},
      {"set with white space", {"Fire", " mh2"}, false},
      {"longer name", {"Fire ", "mh2"}, false},
  };
  for (const Case& c : cases) {
    // The row's request comes second, after one with the right set but another name, so a match
    // proves that the search goes past the first entry.
    const std::vector<ImageRequest> requests = {{"Unrelated", "mh2"}, c.request};
    EXPECT_EQ(images_from_scryfall_card(two_faced, requests).has_value(), c.matches) << c.label;
  }
  // Non-ASCII letters are compared exactly.
  const ScryfallCard accented = imaged_card("Lim-D\xC3\xBBl's Vault", "all", both);
  // C3 9B is the capital of the C3 BB letter in the card's name. All other differences are ASCII
  // case, which is ignored, so this one letter decides the mismatch.
  const std::vector<ImageRequest> upper = {{"LIM-D\xC3\x9BL'S VAULT", "all"}};
  EXPECT_FALSE(images_from_scryfall_card(accented, upper));
}

// The card's own map is used whenever it is present, even if empty; the first face counts only
// when there is none. Each address outside the image host is then dropped on its own, so a foreign
// normal image still leaves the art crop. With neither address left there is no result.
TEST(ScryfallImages, ImageMapChoice) {
  const std::string normal = kImageBase + "n.jpg";
  const std::string art = kImageBase + "a.jpg";
  struct Case {
    const char* label;
    ScryfallCard card;
    std::optional<ScryfallImages> expected;
  };
  const std::vector<Case> cases = {
      {"own map", imaged_card("A", "lci", ScryfallImageUris{{"normal", normal}, {"art_crop", art}}),
       ScryfallImages{"A", "lci", normal, art}},
      {"only an art crop", imaged_card("A", "lci", ScryfallImageUris{{"art_crop", art}}),
       ScryfallImages{"A", "lci", std::nullopt, art}},
      {"empty own map hides the faces", imaged_card("A", "lci", ScryfallImageUris{}, ScryfallImageUris{{"normal", normal}}),
       std::nullopt},
      {"first face when no own map",
       imaged_card("A // B", "lci", std::nullopt, ScryfallImageUris{{"normal", normal}, {"art_crop", art}}),
       ScryfallImages{"A // B", "lci", normal, art}},
      {"no map anywhere", imaged_card("A", "lci", std::nullopt), std::nullopt},
      {"other host", imaged_card("A", "lci", ScryfallImageUris{{"normal", "https://example.com/n.jpg"}, {"art_crop", art}}),
       ScryfallImages{"A", "lci", std::nullopt, art}},
      {"host in other case", imaged_card("A", "lci", ScryfallImageUris{{"normal", "https://Cards.scryfall.io/n.jpg"}}),
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Differs in case from the cards on purpose: the expected results hold "A" and "lci", so name
    // and set are taken from the card and not from the request. It also matches "A // B" through
    // its front name.
    const std::vector<ImageRequest> requests = {{"a", "LCI"}};
    EXPECT_EQ(images_from_scryfall_card(c.card, requests), c.expected) << c.label;
  }
}

// Two rules differ from images_from_scryfall_card: any host is accepted, and the first face is
// consulted whenever the own map lacks "normal", not just when the map is absent.
TEST(ScryfallImages, NormalImageOfALookedUpCard) {
  const ScryfallImageUris face{{"normal", "https://elsewhere.example/f.jpg"}};
  struct Case {
    const char* label;
    ScryfallCard card;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"own normal, any host", imaged_card("A", "x", ScryfallImageUris{{"normal", "http://x/n.jpg"}}, face),
       "http://x/n.jpg"},
      {"own map without normal", imaged_card("A", "x", ScryfallImageUris{{"art_crop", "c"}}, face),
       "https://elsewhere.example/f.jpg"},
      {"empty own map", imaged_card("A", "x", ScryfallImageUris{}, face), "https://elsewhere.example/f.jpg"},
      {"nothing", imaged_card("A", "x", std::nullopt), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(scryfall_normal_image(c.card), c.expected) << c.label;

  // This card has no map of its own, so the address must come from its front face.
  Result<ScryfallCard> real = parse_scryfall_card(scryfall_fixture("card_shatterskull_smashing.json"));
  ASSERT_TRUE(real);
  EXPECT_EQ(scryfall_normal_image(*real),
            kImageBase + "normal/front/b/c/bc7239ea-f8aa-4a6f-87bd-c35359635673.jpg?1604197844");
}

}  // namespace
}  // namespace quor::cards

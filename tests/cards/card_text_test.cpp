#include "cards/card_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

namespace quor::cards {
namespace {

using Tags = std::vector<std::string>;

CardReviewFact fact(std::string name, std::string oracle_text, std::vector<std::string> keywords = {},
                    uint8_t schema_version = kReviewFactSchemaVersion) {
  CardReviewFact result;
  result.name = std::move(name);
  result.schema_version = schema_version;
  result.oracle_text = std::move(oracle_text);
  result.keywords = std::move(keywords);
  return result;
}

// Rules texts and keywords of real LCI cards (see tests/data/cards/lci/ATTRIBUTION.md),
// in the form a review fact holds them: a card with two faces carries both faces'
// texts joined by " // ".
struct TextCase {
  CardReviewFact fact;
  Tags roles_with_trick;
  Tags roles_without_trick;
  bool payoff;
};

const std::vector<TextCase>& real_cards() {
  static const std::vector<TextCase> cases = {
      {fact("Bitter Triumph",
            "As an additional cost to cast this spell, discard a card or pay 3 life.\n"
            "Destroy target creature or planeswalker."),
       {"removal"}, {"removal"}, false},
      {fact("Quicksand Whirlpool",
            "This spell costs {3} less to cast if it targets a tapped creature.\nExile target creature."),
       {"removal"}, {"removal"}, false},
      // "deals " and "damage to target" apart from each other.
      {fact("Rumbling Rockslide",
            "Rumbling Rockslide deals damage to target creature equal to the number of lands you control."),
       {"removal"}, {"removal"}, true},
      {fact("Terror Tide",
            "Fathomless descent — All creatures get -X/-X until end of turn, where X is the number of "
            "permanent cards in your graveyard.",
            {"Fathomless descent"}),
       {"removal"}, {"removal"}, false},
      // Damage to "any target" is not removal; the equip ability makes it a trick.
      {fact("Sunfire Torch",
            "Equipped creature gets +1/+0 and has \"Whenever this creature attacks, you may sacrifice Sunfire "
            "Torch. When you do, this creature deals 2 damage to any target.\"\nEquip {1} ({1}: Attach to "
            "target creature you control. Equip only as a sorcery.)"),
       {"combat trick"}, {}, true},
      {fact("Chart a Course", "Draw two cards. Then discard a card unless you attacked this turn."),
       {"card advantage"}, {"card advantage"}, false},
      {fact("Ancestral Reminiscence", "Draw three cards, then discard a card."),
       {"card advantage"}, {"card advantage"}, false},
      {fact("Abuelo's Awakening",
            "Return target artifact or non-Aura enchantment card from your graveyard to the battlefield with X "
            "additional +1/+1 counters on it. It's a 1/1 Spirit creature with flying in addition to its other "
            "types."),
       {"recursion", "evasion / pressure"}, {"recursion", "evasion / pressure"}, false},
      {fact("Out of Air", "This spell costs {2} less to cast if it targets a creature spell.\nCounter target spell."),
       {"countermagic"}, {"countermagic"}, false},
      {fact("Acrobatic Leap", "Target creature gets +1/+3 and gains flying until end of turn. Untap it."),
       {"combat trick", "evasion / pressure"}, {"evasion / pressure"}, false},
      // "basic land" does not read as "a land".
      {fact("Compass Gnome",
            "When Compass Gnome enters the battlefield, you may search your library for a basic land card or "
            "Cave card, reveal it, then shuffle and put that card on top."),
       {}, {}, false},
      {fact("Captivating Cave",
            "{T}: Add {C}.\n{1}, {T}: Add one mana of any color.\n{4}, {T}, Sacrifice Captivating Cave: Put two "
            "+1/+1 counters on target creature. Activate only as a sorcery."),
       {"ramp / fixing"}, {"ramp / fixing"}, false},
      // Two faces: card advantage and mana from the front and back text, flying beyond the limit.
      {fact("Aclazotz, Deepest Betrayal // Temple of the Dead",
            "Flying, lifelink\nWhenever Aclazotz attacks, each opponent discards a card. For each opponent who "
            "can't, you draw a card.\nWhenever an opponent discards a land card, create a 1/1 black Bat creature "
            "token with flying.\nWhen Aclazotz dies, return it to the battlefield tapped and transformed under "
            "its owner's control. // (Transforms from Aclazotz, Deepest Betrayal.)\n{T}: Add {B}.\n{2}{B}, {T}: "
            "Transform Temple of the Dead. Activate only if a player has one or fewer cards in hand and only as "
            "a sorcery.",
            {"Flying", "Lifelink", "Transform"}),
       {"card advantage", "ramp / fixing"}, {"card advantage", "ramp / fixing"}, true},
      // An adventure: "graveyard" without "return target" is no recursion.
      {fact("Kellan, Daring Traveler // Journey On",
            "Whenever Kellan, Daring Traveler attacks, reveal the top card of your library. If it's a creature "
            "card with mana value 3 or less, put it into your hand. Otherwise, you may put it into your "
            "graveyard. // Create X Map tokens, where X is one plus the number of opponents who control an "
            "artifact. (Then exile this card. You may cast the creature later from exile.)"),
       {}, {}, true},
      // Evasion from the keyword list alone.
      {fact("Earthshaker Dreadmaw",
            "When Earthshaker Dreadmaw enters the battlefield, draw a card for each other Dinosaur you control.",
            {"Trample"}),
       {"card advantage", "evasion / pressure"}, {"card advantage", "evasion / pressure"}, true},
  };
  return cases;
}

TEST(CardRoleTags, RealCardTexts) {
  for (const TextCase& c : real_cards()) {
    SCOPED_TRACE(c.fact.name);
    EXPECT_EQ(card_role_tags(c.fact, true), c.roles_with_trick);
    EXPECT_EQ(card_role_tags(c.fact, false), c.roles_without_trick);
    EXPECT_EQ(is_synergy_payoff(c.fact), c.payoff);
    EXPECT_EQ(card_synergy_tags(c.fact), Tags{});  // LCI has none of the tracked mechanics
  }
}

TEST(CardRoleTags, SynergyAndLimitCases) {
  struct Case {
    const char* label;
    CardReviewFact fact;
    Tags roles;
    Tags synergies;
    bool payoff;
  };
  const std::vector<Case> cases = {
      {"empty fact", fact("Blank", ""), {}, {}, false},
      {"keyword only", fact("Bird", "", {"Flying"}), {"evasion / pressure"}, {}, false},
      {"three roles keep the first two",
       fact("X", "Destroy target creature. Draw a card.", {"Flying"}), {"removal", "card advantage"}, {}, false},
      {"synergies in keyword order",
       fact("X", "Storied. Landfall — Whenever a land enters under your control, scry 1."),
       {"landfall synergy", "storied synergy"}, {"landfall synergy", "storied synergy"}, true},
      {"synergy from a keyword", fact("X", "", {"Amass"}), {"amass synergy"}, {"amass synergy"}, false},
      {"synergy dropped after two roles",
       fact("X", "Exile target creature. Draw two cards. Survival — scry 2."), {"removal", "card advantage"},
       {"survival synergy"}, false},
      {"upper-case ASCII", fact("X", "DESTROY TARGET creature. LANDFALL"), {"removal", "landfall synergy"},
       {"landfall synergy"}, false},
      {"phrase inside a longer word", fact("X", "Nonflying creatures can't block."), {"evasion / pressure"}, {},
       false},
      // KELVIN SIGN lower-cases to an ASCII k for the role text only.
      {"non-ASCII capital", fact("X", "It is unbloc\u212Aable."), {"evasion / pressure"}, {}, false},
      {"payoff ignores keywords", fact("X", "", {"Whenever"}), {}, {}, false},
      {"payoff from upper-case text", fact("X", "FOR EACH creature"), {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(card_role_tags(c.fact, true), c.roles);
    EXPECT_EQ(card_synergy_tags(c.fact), c.synergies);
    EXPECT_EQ(is_synergy_payoff(c.fact), c.payoff);
  }
}

TEST(ManaValueFromCost, Symbols) {
  struct Case {
    const char* cost;
    float value;
  };
  const Case cases[] = {
      {"{2}{W}{W}", 4}, {"{X}{R}", 1},        {"{x}", 0},     {"{2/W}", 2},        {"{W/P}", 1},
      {"{10}", 10},     {"{C}", 1},           {"{}", 1},      {"{G}{", 2},         {"{W/U}{B}", 2},
      {"", 0},          {"2W", 0},            {"1{G}", 1},    {"{XX}", 1},         {"{1}{U} // {3}{R}{R}", 2},
      {"//{5}", 0},     {"{X}{3}{W}", 4},     {"{2}{U}{U}", 4},  // real costs: Abuelo's Awakening, Out of Air
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mana_value_from_cost(c.cost), c.value) << c.cost;
  }
}

// One curve rule for every caller: a room or split card at its cheaper half.
TEST(CurveManaValue, TwoPartCardsAtTheirCheaperHalf) {
  struct Case {
    const char* name;
    const char* mana_cost;
    float stored;
    float curve;
  };
  const Case cases[] = {
      {"Bottomless Pool // Locker Room", "{U} // {4}{U}", 6.0f, 1.0f},  // a room
      {"Fire // Ice", "{1}{R} // {1}{U}", 4.0f, 2.0f},                   // a split card
      {"Grown Beast // Its Back", "{5}{R} // ", 6.0f, 6.0f},             // the back is never cast
      {"Plain Card", "{4}{R}{R}", 6.0f, 6.0f},
      {"Named // Halves", "", 3.0f, 3.0f},                               // no cost known
  };
  for (const Case& c : cases) {
    EXPECT_EQ(curve_mana_value(c.name, c.mana_cost, c.stored), c.curve) << c.name;
  }
}

// Types are words of the front face before the em dash, never parts of other words.
TEST(FrontFaceHasType, WholeWordsOfTheFrontFace) {
  struct Case {
    const char* type_line;
    const char* type;
    bool has;
  };
  const Case cases[] = {
      {"Land \u2014 Forest", "Land", true},
      {"Basic Snow Land \u2014 Island", "Land", true},
      {"Artifact Land", "land", true},                     // either case
      {"Land", "Land", true},
      {"Snow\u00a0Land \u2014 Cave", "Land", true},       // a no-break space parts words
      {"Creature \u2014 Land Spirit", "Land", false},     // a subtype
      {"Creature - Land Spirit", "Land", false},          // subtypes as rating exports write them
      {"Creature Enchantment - Nightmare", "Creature", true},
      {"Creature \u2014 Elf // Land", "Land", false},     // the back face
      {"Enchantment \u2014 Wasteland", "Land", false},
      {"Landfall Creature", "Land", false},               // part of a word
      {"Legendary Enchantment Creature \u2014 God", "Creature", true},
      {"", "Land", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(front_face_has_type(c.type_line, c.type), c.has) << c.type_line;
  }
}

// A card is castable when its cost needs no colour outside the build's.
TEST(CostPayableWith, ColouredHybridGenericAndPhyrexianSymbols) {
  struct Case {
    const char* mana_cost;
    const char* letters;
    bool payable;
  };
  const Case cases[] = {
      {"{2}", "GU", true},           // a colourless artifact whose identity is three colours
      {"{1}{G}", "GU", true},
      {"{1}{G}", "UW", false},
      {"{X}{C}", "W", true},
      {"{G/U}", "BU", true},          // a hybrid symbol offers either colour
      {"{G/U}", "BW", false},
      {"{2/W}", "B", true},           // or a generic part
      {"{B/P}", "W", true},           // or life
      {"{W}{U} // {B}", "UW", false}, // both halves count
      {"", "W", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cost_payable_with(c.mana_cost, c.letters), c.payable) << c.mana_cost << " in " << c.letters;
  }
}

// The colour sets that pay a cost, read once per card: a bit per set, W the lowest.
TEST(CastableColorSets, OneBitPerColourSetThatPays) {
  struct Case {
    const char* mana_cost;
    uint32_t sets;  // how many of the 32 colour sets pay it
    const char* paying;
    const char* not_paying;
  };
  const Case cases[] = {
      {"{2}", 32, "", ""},
      {"{1}{G}", 16, "G", "WUBR"},
      {"{G/U}", 24, "U", "WBR"},
      {"{W}{U} // {B}", 4, "WUB", "WUGR"},
      {"{2/W}{B/P}{X}{C}", 32, "", ""},
      {"{W}{W}{R}", 8, "RW", "WUBG"},
  };
  for (const Case& c : cases) {
    const uint32_t sets = castable_color_sets(c.mana_cost);
    EXPECT_EQ(std::popcount(sets), static_cast<int>(c.sets)) << c.mana_cost;
    EXPECT_EQ(sets >> color_set_of(c.paying) & 1u, 1u) << c.mana_cost;
    if (*c.not_paying != '\0') {
      EXPECT_EQ(sets >> color_set_of(c.not_paying) & 1u, 0u) << c.mana_cost;
    }
  }
  EXPECT_EQ(color_set_of("WUBRG"), 31);
  EXPECT_EQ(color_set_of("bw?B"), 4);  // only upper-case colour letters count
}

TEST(ProducedManaColors, ReadsTheAddLinesOfALand) {
  ReviewFactMap facts;
  auto file = [&facts](CardReviewFact f) { facts[card_name_key(f.name)] = std::move(f); };
  // Real LCI lands.
  file(fact("Hidden Nursery",
            "Hidden Nursery enters the battlefield tapped.\n{T}: Add {G}.\n{4}{G}, {T}, Sacrifice Hidden Nursery: "
            "Discover 4. Activate only as a sorcery."));
  file(fact("Restless Vents",
            "Restless Vents enters the battlefield tapped.\n{T}: Add {B} or {R}.\n{1}{B}{R}: Until end of turn, "
            "Restless Vents becomes a 2/3 black and red Insect creature with menace. It's still a land."));
  file(fact("Restless Prairie", "Restless Prairie enters the battlefield tapped.\n{T}: Add {G} or {W}."));
  file(fact("Captivating Cave", "{T}: Add {C}.\n{1}, {T}: Add one mana of any color."));
  file(fact("Echoing Deeps",
            "You may have Echoing Deeps enter the battlefield tapped as a copy of any land card in a graveyard, "
            "except it's a Cave in addition to its other types.\n{T}: Add {C}."));
  file(fact("Pit of Offerings", "{T}: Add {C}.\n{T}: Add one mana of any of the exiled cards' colors."));
  file(fact("Growing Rites of Itlimoc // Itlimoc, Cradle of the Sun",
            "When Growing Rites of Itlimoc enters the battlefield, look at the top four cards of your library. // "
            "(Transforms from Growing Rites of Itlimoc.)\n{T}: Add {G}.\n{T}: Add {G} for each creature you "
            "control."));
  file(fact("Bitter Triumph", "Destroy target creature. Add {B}."));
  // Written for the line rules.
  file(fact("Line Test", "{B}: Regenerate.\r\n{T}: ADD {U}.\r\nDeal an additional {R} of damage.\n"));

  struct Case {
    const char* name;
    bool is_land;
    std::vector<char> colors;
  };
  const Case cases[] = {
      {"Hidden Nursery", true, {'G'}},
      {"Restless Vents", true, {'B', 'R'}},
      {"Restless Prairie", true, {'W', 'G'}},  // colour order, not text order
      {"Captivating Cave", true, {'W', 'U', 'B', 'R', 'G'}},
      {"Echoing Deeps", true, {}},
      {"Pit of Offerings", true, {}},
      {"Growing Rites of Itlimoc // Itlimoc, Cradle of the Sun", true, {'G'}},
      {"Growing Rites of Itlimoc", true, {'G'}},  // the front-face name finds the same fact
      {"Bitter Triumph", false, {}},
      {"Hidden Courtyard", true, {}},  // no review fact
      {"Line Test", true, {'U', 'R'}},  // "additional" holds "add"; the {B} line does not
  };
  for (const Case& c : cases) {
    EXPECT_EQ(produced_mana_colors(BuildCardView{.name = c.name, .is_land = c.is_land}, facts), c.colors)
        << c.name;
  }
}

TEST(BasicLandColors, NamesAndTypeLines) {
  struct Case {
    const char* name;
    const char* type_line;
    const char* colors;
  };
  const Case cases[] = {
      {"Snow-Covered Forest", "Basic Snow Land — Forest", "G"},
      {"Plains", "Basic Land — Plains", "W"},
      {"Hidden Nursery", "Land — Cave", ""},
      {"", "", ""},
      {"MOUNTAIN", "", "R"},
      {"Swamp", "Land — Island", "UB"},  // each text counts, letters in WUBRG order
      {"Foo", "Land — Forest Plains Island Swamp Mountain Forest", "WUBRG"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(basic_land_colors(c.name, c.type_line), c.colors) << c.name << " / " << c.type_line;
  }
}

TEST(CardNameKey, KeepsLowerCasedLettersAndDigitsOfTheFrontFace) {
  struct Case {
    const char* name;
    const char* key;
  };
  const Case cases[] = {
      {"Fire // Ice", "fire"},
      {"Lim-Dûl's Vault", "limdûlsvault"},
      {"// Ice", ""},
      {"", ""},
      {"Kellan, Daring Traveler // Journey On", "kellandaringtraveler"},
      {"Brass's Tunnel-Grinder", "brassstunnelgrinder"},
      {"  BRASS'S   tunnel grinder!", "brassstunnelgrinder"},
      {"Æther Vial", "æthervial"},
      {"İnan", "i\u0307nan"},  // full lower-case mapping: two code points
      {"Ⅻ Gates 2", "ⅻgates2"},  // a letter number and a digit
      {"Fire/Ice", "fireice"},  // one slash does not cut
      {"Bad \xff byte", "badbyte"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(card_name_key(c.name), c.key) << c.name;
  }
}

TEST(NeedsReviewFact, MissingOrStaleFacts) {
  ReviewFactMap facts;
  facts["kellandaringtraveler"] = fact("Kellan, Daring Traveler // Journey On", "");
  facts["stale"] = fact("Stale", "", {}, 0);
  facts["future"] = fact("Future", "", {}, 7);

  EXPECT_FALSE(needs_review_fact("Kellan, Daring Traveler", facts));
  EXPECT_FALSE(needs_review_fact("Kellan, Daring Traveler // Journey On", facts));
  EXPECT_TRUE(needs_review_fact("Stale", facts));
  EXPECT_FALSE(needs_review_fact("FUTURE", facts));
  EXPECT_TRUE(needs_review_fact("Hidden Nursery", facts));
  EXPECT_TRUE(needs_review_fact("Hidden Nursery", ReviewFactMap{}));
}

// The card-cache row as far as the image rule reads it.
struct FakeCachedCard {
  std::string mana_cost;
  std::string type_line;
  std::optional<std::string> image;
  std::optional<std::string> art_crop;
};

TEST(NeedsImageEnrichment, CachedCards) {
  const std::string url = "https://example.invalid/card.jpg";
  struct Case {
    const char* label;
    FakeCachedCard card;
    bool needed;
  };
  const Case cases[] = {
      {"complete card", {"{1}{W}", "Instant", url, url}, false},
      {"no image", {"{1}{W}", "Instant", std::nullopt, url}, true},
      {"no art crop", {"{1}{W}", "Instant", url, std::nullopt}, true},
      {"empty image text counts as present", {"{1}{W}", "Instant", "", ""}, false},
      {"blank cost of a nonland", {" \t\u00A0", "Instant", url, url}, true},
      {"empty cost of a land", {"", "Land — Cave", url, url}, false},
      {"land is case-sensitive", {"", "land", url, url}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(needs_image_enrichment(Result<std::optional<FakeCachedCard>>(c.card)), c.needed) << c.label;
  }
  EXPECT_FALSE(needs_image_enrichment(Result<std::optional<FakeCachedCard>>(std::nullopt)));
  EXPECT_FALSE(needs_image_enrichment(Result<std::optional<FakeCachedCard>>(fail("database is locked"))));
}

}  // namespace
}  // namespace quor::cards

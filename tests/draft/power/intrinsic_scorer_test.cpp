/*
 * Checks the score that a card gets from its printed facts alone, by way of the separate
 * components that add up to it. Small builders make a face and a card, the scorer runs them
 * against a methodology, and lookup helpers pick components out of the assessment by rule id.
 * Tests that need other settings change their own copy of the built-in methodology. Besides
 * points, they fix the reasons, the fact references and the order of the limitations, and the last
 * test repeats the work on real cards from the built-in bundle.
 */
#include "draft/power/intrinsic_scorer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "draft/power/scorer_text.h"

namespace quor::draft::power {
namespace {

using cards::CardFaceFacts;
using cards::CardFacts;

// Loaded once, on first use, and then shared by all tests in the process. It is returned as const,
// so a test that wants other values must copy it, as in "Methodology m = builtin();".
const Methodology& builtin() {
  static const Methodology methodology = *load_embedded_methodology(embedded_methodology_text());
  return methodology;
}

// The optional arguments keep "not known" apart from "known": nullopt leads to a limitation such
// as "oracle text unavailable", while a supplied string does not.
CardFaceFacts face(std::optional<std::string> type_line, std::optional<std::string> mana_cost,
                   std::optional<std::string> oracle_text) {
  CardFaceFacts result;
  // The oracle text rules rely on this name: "When Test Card enters the battlefield" counts as the
  // card's own entering only because the text names this face.
  result.name = "Test Card";
  result.type_line = std::move(type_line);
  result.mana_cost = std::move(mana_cost);
  result.oracle_text = std::move(oracle_text);
  return result;
}

// The default oracle text is a supplied value, not nullopt, so a creature built without text gets
// no limitation for it. The type line holds "Creature" before the em dash, which is what makes the
// body count.
CardFaceFacts creature_face(std::string mana_cost, std::string power, std::string toughness,
                            std::string oracle_text = "") {
  CardFaceFacts result = face("Creature \u2014 Test", std::move(mana_cost), std::move(oracle_text));
  result.power = std::move(power);
  result.toughness = std::move(toughness);
  return result;
}

CardFacts card(std::optional<double> mana_value, std::vector<CardFaceFacts> faces) {
  CardFacts facts;
  facts.card_key = "test-card";
  facts.facts_hash = std::string(64, 'a');
  facts.mana_value = mana_value;
  facts.faces = std::move(faces);
  return facts;
}

// Returns the first match, or null if the rule left no component. The pointer goes into the
// assessment's own vector, so the assessment must outlive it; do not call this on a temporary and
// keep the result.
const PowerComponent* find_component(const PowerAssessment& assessment, std::string_view rule_id) {
  for (const auto& component : assessment.components) {
    if (component.rule_id == rule_id) return &component;
  }
  return nullptr;
}

// NaN equals nothing, itself included, so a missing component fails any EXPECT_EQ on its points
// instead of passing as a zero.
double points(const PowerAssessment& assessment, std::string_view rule_id) {
  const PowerComponent* component = find_component(assessment, rule_id);
  return component == nullptr ? std::numeric_limits<double>::quiet_NaN() : component->points;
}

// The eight points of baseline, cost, body, evasion, removal, advantage, material, narrowness.
std::vector<double> component_points(const PowerAssessment& assessment) {
  // Keeps the order of the assessment. A clamp, when there is one, comes last as a ninth value, so
  // comparing with an eight-value list also proves that no clamp was added. Expected values are
  // multiples of 0.5, which doubles hold exactly, so plain equality works.
  std::vector<double> result;
  for (const auto& component : assessment.components) result.push_back(component.points);
  return result;
}

using Refs = std::vector<std::string>;

TEST(IntrinsicScorer, VanillaBearScoresThirtyWithEightSupportedComponents) {
  const auto result = score_intrinsic_power(card(2.0, {creature_face("{1}{G}", "2", "2")}), builtin());
  EXPECT_EQ(result.score, 30.0);
  EXPECT_EQ(result.prior_score, 30.0);
  EXPECT_EQ(result.grade, "C");
  EXPECT_EQ(result.quality.status, "provisional");
  EXPECT_EQ(result.quality.facts_coverage, "supported");
  EXPECT_TRUE(result.quality.limitations.empty());
  EXPECT_FALSE(result.quality.observed);
  EXPECT_FALSE(result.quality.proxy);
  EXPECT_FALSE(result.quality.disagreement);
  EXPECT_EQ(result.card_key, "test-card");
  EXPECT_EQ(result.facts_hash, std::string(64, 'a'));
  EXPECT_EQ(result.profile_id, "limited-reference");
  EXPECT_EQ(result.methodology_version, "quor-power-v1");

  // Cost is (3 - 2) x 2 = 2, with no burden for a single colored pip. Body is (2 + 2 - 2 x 2) x 3
  // = 0, yet it still cites its facts because it was worked out from them; the zeros below it
  // found nothing to cite. The comparison covers reasons and references as well as points.
  const std::vector<PowerComponent> expected = {
      {"baseline", 28, "creature baseline", Refs{"face[0].type_line"}},
      {"cost", 2, "known mana value and colored-pip burden", Refs{"mana_value", "face[0].mana_cost"}},
      {"body", 0, "numeric front-face body efficiency", Refs{"face[0].power", "face[0].toughness", "mana_value"}},
      {"evasion", 0, "no supported standalone evasion", Refs{}},
      {"removal", 0, "no supported targeted removal", Refs{}},
      {"advantage", 0, "no supported net card advantage", Refs{}},
      {"material", 0, "no supported own token material", Refs{}},
      {"narrowness", 0, "no recognized build-around condition", Refs{}},
  };
  EXPECT_EQ(result.components, expected);
}

TEST(IntrinsicScorer, ScoredComponentsNameTheirReasonAndOracleFact) {
  // Built so that every rule gives points: the three plain sentences feed removal, advantage and
  // material, and the "Whenever" sentence brings the narrowness penalty. The 10/10 body for one
  // mana is far beyond the body limit, (20 - 2) x 3 = 54, and is held to 9.
  CardFaceFacts front = creature_face("{W}", "10", "10",
                                      "Destroy target creature. Draw three cards. Create two 1/1 tokens. "
                                      "Whenever you attack, you gain 1 life.");
  front.keywords = {"Flying", "Menace"};
  const auto result = score_intrinsic_power(card(1.0, {front}), builtin());
  // 28 + 4 + 9 + 5 + 14 + 7 + 8 - 4 = 71, bounded to 55.
  EXPECT_EQ(component_points(result), (std::vector<double>{28, 4, 9, 5, 14, 7, 8, -4, -16}));
  EXPECT_EQ(result.score, 55.0);
  EXPECT_EQ(result.grade, "A+");
  const std::vector<std::pair<std::string, std::string>> reasons = {
      {"evasion", "recognized standalone evasion"},
      {"removal", "recognized targeted removal with qualification"},
      {"advantage", "recognized immediate card advantage"},
      {"material", "recognized own token material"},
      {"narrowness", "printed conditional support requirement"},
      {"clamp", "bound Quor Power to the documented 1\u201355 scale"},
  };
  for (const auto& [rule_id, reason] : reasons) {
    const PowerComponent* component = find_component(result, rule_id);
    // Stops before a null component is dereferenced. The direct lookups after the loop rely on
    // this check too.
    ASSERT_NE(component, nullptr) << rule_id;
    EXPECT_EQ(component->reason, reason);
  }
  EXPECT_EQ(find_component(result, "evasion")->fact_refs, Refs{"face[0].keywords"});
  EXPECT_EQ(find_component(result, "removal")->fact_refs, Refs{"face[0].oracle_text"});
  EXPECT_EQ(find_component(result, "narrowness")->fact_refs, Refs{"face[0].oracle_text"});
  EXPECT_TRUE(find_component(result, "clamp")->fact_refs.empty());
}

TEST(IntrinsicScorer, ClampAppearsOnlyWhenTheBoundChangesTheTotal) {
  CardFaceFacts strong = creature_face("{W}", "10", "10", "Destroy target creature. Draw three cards. Create two 1/1 tokens.");
  strong.keywords = {"Flying", "Menace"};
  const auto clamped = score_intrinsic_power(card(1.0, {strong}), builtin());
  // The same card as above without its "Whenever" sentence: the parts add up to 75, so the clamp
  // is 55 - 75 = -20. The clamp is a component of its own, so the points still add up to the
  // score.
  EXPECT_EQ(component_points(clamped), (std::vector<double>{28, 4, 9, 5, 14, 7, 8, 0, -20}));
  EXPECT_EQ(clamped.score, 55.0);

  // Exactly on the upper bound: 28 + 4 + 9 + 14 = 55, no clamp.
  const auto on_bound = score_intrinsic_power(
      card(1.0, {creature_face("{W}", "10", "10", "Destroy target creature.")}), builtin());
  EXPECT_EQ(on_bound.score, 55.0);
  EXPECT_EQ(find_component(on_bound, "clamp"), nullptr);

  // A total below the lower bound is raised to it.
  Methodology high_floor = builtin();
  // With the floor at 31, the bear's total of 30 gets a clamp of +1. This shows that the bounds
  // are read from the methodology and that the clamp can be positive.
  high_floor.total_min = 31.0;
  const auto raised = score_intrinsic_power(card(2.0, {creature_face("{1}{G}", "2", "2")}), high_floor);
  EXPECT_EQ(raised.score, 31.0);
  EXPECT_EQ(points(raised, "clamp"), 1.0);
}

TEST(IntrinsicScorer, RemovalInstantKeepsItsFraction) {
  // Cost is (3 - 3) x 2 = 0, less 1.5 for the second {B}. The total is 18 - 1.5 + 14 = 30.5, and
  // the half point must survive to the final score.
  const auto result =
      score_intrinsic_power(card(3.0, {face("Instant", "{1}{B}{B}", "Destroy target creature.")}), builtin());
  EXPECT_EQ(component_points(result), (std::vector<double>{18, -1.5, 0, 0, 14, 0, 0, 0}));
  EXPECT_EQ(result.score, 30.5);
  EXPECT_EQ(result.grade, "C");
  EXPECT_EQ(find_component(result, "body")->reason, "not a creature");
  EXPECT_TRUE(find_component(result, "body")->fact_refs.empty());
}

TEST(IntrinsicScorer, MissingFactsGiveNeutralPointsAndOrderedLimitations) {
  // Without faces the card takes the neutral 28, and the known mana value still earns (3 - 2) x 2
  // = 2, hence 30. Body says "not a creature" and adds no limitation, because no type line calls
  // for a body.
  const auto no_faces = score_intrinsic_power(card(2.0, {}), builtin());
  EXPECT_EQ(no_faces.score, 30.0);
  EXPECT_EQ(find_component(no_faces, "baseline")->reason, "neutral missing-facts baseline");
  EXPECT_TRUE(find_component(no_faces, "baseline")->fact_refs.empty());
  EXPECT_EQ(find_component(no_faces, "body")->reason, "not a creature");
  EXPECT_EQ(no_faces.quality.limitations,
            (Refs{"type line unavailable; neutral baseline", "mana cost text unavailable", "oracle text unavailable"}));
  EXPECT_EQ(no_faces.quality.status, "missing_facts");
  EXPECT_EQ(no_faces.quality.facts_coverage, "partial");

  // An unknown mana value makes the whole cost neutral: the two extra {G} pips are not charged
  // either. The body needs the mana value as well, so one missing fact leads to two limitations.
  const auto no_mana_value = score_intrinsic_power(card(std::nullopt, {creature_face("{1}{G}{G}{G}", "2", "2")}), builtin());
  EXPECT_EQ(points(no_mana_value, "cost"), 0.0);
  EXPECT_EQ(find_component(no_mana_value, "cost")->reason, "unknown mana value; neutral cost contribution");
  EXPECT_EQ(find_component(no_mana_value, "cost")->fact_refs, (Refs{"mana_value", "face[0].mana_cost"}));
  EXPECT_EQ(find_component(no_mana_value, "body")->reason, "body efficiency unavailable; neutral");
  EXPECT_EQ(no_mana_value.quality.limitations,
            (Refs{"mana value unknown; no zero-cost assumption", "numeric front-face body or mana value unavailable"}));

  // Infinity is noted and then handled like a missing value, which gives both limitations in that
  // order. The {X} brings no note about unmodeled symbols here, although it does when the mana
  // value is known.
  const auto infinite = score_intrinsic_power(
      card(std::numeric_limits<double>::infinity(), {face("Sorcery", "{X}", "")}), builtin());
  EXPECT_EQ(infinite.quality.limitations,
            (Refs{"non-finite mana value; treated as unknown", "mana value unknown; no zero-cost assumption"}));

  // A type line made only of white space, U+00A0 included, counts as missing.
  const auto blank_type = score_intrinsic_power(card(3.0, {face(" \u00a0", "{2}{U}", "")}), builtin());
  EXPECT_EQ(find_component(blank_type, "baseline")->reason, "neutral missing-facts baseline");
}

TEST(IntrinsicScorer, LandWithoutManaCostEarnsTheUpperCostBound) {
  // Zero is a known mana value, not a missing one. The term (3 - 0) x 2 = 6 is held to its upper
  // bound of 4, so the land scores 24 + 4 = 28.
  const auto result = score_intrinsic_power(card(0.0, {face("Land", "", "")}), builtin());
  EXPECT_EQ(component_points(result), (std::vector<double>{24, 4, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(result.score, 28.0);
  EXPECT_TRUE(result.quality.limitations.empty());
}

TEST(IntrinsicScorer, TypeLineDecidesTheBaselineClass) {
  struct Case {
    const char* type_line;
    double baseline;
    bool creature;
  };
  // Land is decided before creature, so a land creature takes 24 but still has its body scored.
  // Types match as whole words in any letter case, which is why "Creatures" falls through to 18.
  const Case cases[] = {
      {"Land Creature \u2014 Elemental", 24, true},
      {"Artifact Creature \u2014 Golem", 28, true},
      {"Legendary Enchantment", 18, false},
      {"CREATURE", 28, true},
      {"Enchantment \u2014 Creature", 18, false},  // subtypes after the em dash do not count
      {"Creatures", 18, false},
      {"Snow\u2003Land", 24, false},  // split at Unicode white space
  };
  for (const auto& c : cases) {
    // Every row gets a 2/2 body, even the non-creatures, so only the type line can decide whether
    // the body is scored.
    CardFaceFacts front = face(c.type_line, "{2}", "");
    front.power = "2";
    front.toughness = "2";
    const auto result = score_intrinsic_power(card(2.0, {front}), builtin());
    EXPECT_EQ(points(result, "baseline"), c.baseline) << c.type_line;
    EXPECT_EQ(find_component(result, "body")->reason == "not a creature", !c.creature) << c.type_line;
  }
}

TEST(IntrinsicScorer, CostTermAndColoredPipBurden) {
  struct Case {
    double mana_value;
    const char* mana_cost;
    double points;
    bool unmodelled;
  };
  // The term (3 - mana value) x 2 is held between -6 and 4: at 7 mana it would be -8 and gives -6.
  // Each colored pip after the first takes off 1.5, up to 4 in all, so {W}{U}{B}{R}{G} at 5 mana
  // is -4 - 4 = -8. A hybrid such as {2/W} counts as one colored pip; {C}, {S} and lower-case
  // colors do not count. A last symbol without its closing brace still does.
  const Case cases[] = {
      {0, "", 4, false},          {1, "{W}", 4, false},         {2, "{1}{W}", 2, false},
      {3, "{2}{W}", 0, false},    {5, "{4}{W}", -4, false},     {7, "{6}{W}", -6, false},
      {2, "{W}{W}", 0.5, false},  {3, "{W}{W}{W}", -3, false},  {4, "{W}{W}{W}{W}", -6, false},
      {5, "{W}{U}{B}{R}{G}", -8, false},
      {2, "{X}{R}", 2, true},     {2, "{x}{R}", 2, true},       {2, "{2/W}{W}", 0.5, true},
      {2, "{W/U}", 2, true},      {2, "{C}{S}", 2, false},      {2, "{w}{u}", 2, false},
      {2, "R{G}", 2, false},  // text before the first brace is ignored
      {2, "{G}{G", 0.5, false},   {2, "{XX}{R}", 2, false},
  };
  for (const auto& c : cases) {
    const auto result = score_intrinsic_power(card(c.mana_value, {face("Sorcery", c.mana_cost, "")}), builtin());
    EXPECT_EQ(points(result, "cost"), c.points) << c.mana_cost;
    // The note must appear exactly once; a repeat would fail the row just as a missing note would.
    const bool noted = std::ranges::count(result.quality.limitations,
                                          "hybrid, Phyrexian, or X symbol semantics are not modeled") == 1;
    EXPECT_EQ(noted, c.unmodelled) << c.mana_cost;
  }
}

TEST(IntrinsicScorer, BodyEfficiency) {
  struct Case {
    const char* power;
    const char* toughness;
    double mana_value;
    std::optional<double> points;  // nothing: neutral with the limitation
  };
  // Points are (power + toughness - 2 x mana value) x 3, held between -9 and 9. For example 3/3 at
  // 2 mana is (6 - 4) x 3 = 6, and 1/1 at 3 mana is -12, held to -9. The row with 2.5 toughness
  // gives (4.5 - 4) x 3 = 1.5, so fractions are kept. Text that is not a plain number makes the
  // body neutral instead of counting as 0.
  const Case cases[] = {
      {"2", "2", 2, 0.0}, {"3", "3", 2, 6.0}, {"1", "1", 3, -9.0}, {"6", "6", 1, 9.0},
      {" 2 ", "2.5", 2, 1.5}, {"+1", "-1", 0, 0.0}, {"*", "2", 2, std::nullopt}, {"1+*", "2", 2, std::nullopt},
      {"X", "2", 2, std::nullopt}, {"", "2", 2, std::nullopt}, {"two", "2", 2, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = score_intrinsic_power(card(c.mana_value, {creature_face("", c.power, c.toughness)}), builtin());
    const PowerComponent* body = find_component(result, "body");
    if (c.points) {
      EXPECT_EQ(body->points, *c.points) << c.power << "/" << c.toughness;
      EXPECT_EQ(body->reason, "numeric front-face body efficiency");
    } else {
      EXPECT_EQ(body->points, 0.0) << c.power;
      EXPECT_EQ(body->reason, "body efficiency unavailable; neutral");
      EXPECT_EQ(std::ranges::count(result.quality.limitations, "numeric front-face body or mana value unavailable"), 1);
    }
  }

  // The sum 2e306 still fits in a double, but times 1e6 it passes the largest double, about
  // 1.8e308. The result must then be neutral with its own limitation, not infinity held to the
  // upper bound.
  Methodology huge = builtin();
  huge.body.multiplier = 1e6;
  const auto overflow = score_intrinsic_power(card(0.0, {creature_face("", "1e306", "1e306")}), huge);
  EXPECT_EQ(points(overflow, "body"), 0.0);
  EXPECT_EQ(overflow.quality.limitations, (Refs{"body arithmetic exceeded finite range"}));
}

TEST(IntrinsicScorer, BodyNumberReading) {
  using detail::parse_body_number;
  // White space around the number, a leading plus and a bare dot on one side of the digits are
  // accepted. A value too small for a double reads as 0, while one too large, such as 1e400, is
  // refused. Words such as "inf" and hex forms are refused as well, although the C library's
  // strtod would take them.
  EXPECT_EQ(parse_body_number("4"), 4.0);
  EXPECT_EQ(parse_body_number("\t-1 "), -1.0);
  EXPECT_EQ(parse_body_number("+.5"), 0.5);
  EXPECT_EQ(parse_body_number("3."), 3.0);
  EXPECT_EQ(parse_body_number("1E2"), 100.0);
  EXPECT_EQ(parse_body_number("2e-400"), 0.0);
  for (const char* text : {"", " ", "*", "1+*", "X", "x", ".", "e5", "1e", "1e+", "--1", "1.2.3", "inf", "nan",
                           "1e400", "0x10", "½"}) {
    EXPECT_FALSE(parse_body_number(text)) << text;
  }
}

TEST(IntrinsicScorer, EvasionReadsOnlyExactKeywords) {
  struct Case {
    std::vector<std::string> keywords;
    double points;
  };
  // The rows fit 4 for Flying, 2 for Menace, 1 for Trample and 0 for Reach, with the sum held to
  // 5: Flying with Menace gives 5, not 6. Letter case does not matter, but the trailing space in
  // "Flying " does, and a repeated keyword counts once.
  const Case cases[] = {
      {{"Flying"}, 4}, {{"FLYING"}, 4}, {{"Flying "}, 0}, {{"Flying", "Menace"}, 5}, {{"Trample"}, 1},
      {{"Flying", "Flying"}, 4}, {{"Reach", "Menace"}, 2}, {{}, 0},
  };
  for (const auto& c : cases) {
    // The oracle text says "Flying" in every row, yet the row without keywords expects 0, so
    // evasion must come from the keyword list alone.
    CardFaceFacts front = face("Sorcery", "{2}", "Flying");
    front.keywords = c.keywords;
    const auto result = score_intrinsic_power(card(2.0, {front}), builtin());
    EXPECT_EQ(points(result, "evasion"), c.points) << (c.keywords.empty() ? "none" : c.keywords.front());
  }
}

TEST(IntrinsicScorer, OracleTextRules) {
  struct Case {
    const char* oracle_text;
    double removal;
    double advantage;
    double material;
    double narrowness;
  };
  // A draw, removal or token earns nothing in a conditional sentence, which costs 4 points
  // instead; the card's own entering is the exception. "unless you" brings the penalty without
  // cancelling the draw, so that row has both 3 and -4. A limit on the target lowers removal from
  // 14 to 8. A draw followed by a discard in the same sentence earns nothing, and "Draw three
  // cards. Draw a card." stays at 7.
  const Case cases[] = {
      {"Whenever another creature dies, draw a card.", 0, 0, 0, -4},
      {"When this creature enters, draw a card.", 0, 3, 0, 0},
      {"When Test Card enters the battlefield, draw a card.", 0, 3, 0, 0},
      {"When you cycle this, draw a card.", 0, 0, 0, -4},
      {"If you control a Wizard, draw a card.", 0, 0, 0, -4},
      {"Draw a card, if you have no cards in hand.", 0, 0, 0, -4},
      {"Draw a card unless you pay 2 life.", 0, 3, 0, -4},
      {"Draw a card as long as you like.", 0, 0, 0, -4},
      {"Destroy target creature you control.", 0, 0, 0, 0},
      {"Exile target creature with power 4 or greater.", 8, 0, 0, 0},
      {"Destroy target creature with mana value 3 or less.", 8, 0, 0, 0},
      {"It deals 3 damage to target creature.", 14, 0, 0, 0},
      {"It deals 3 damage to any target.", 0, 0, 0, 0},
      {"3 damage to target creature.", 0, 0, 0, 0},
      {"Exile target creature; you draw a card.", 14, 3, 0, 0},
      {"Draw two cards, then discard a card.", 0, 0, 0, 0},
      {"Target opponent draws a card.", 0, 0, 0, 0},
      {"Draw three cards. Draw a card.", 0, 7, 0, 0},
      {"Create a 1/1 token for each opponent.", 0, 0, 0, 0},
      {"Create three tokens.", 0, 0, 8, 0},
      {"Create a Treasure token.", 0, 0, 4, 0},
      {"Create a Network token.", 0, 0, 8, 0},  // "two" inside a longer word counts
      {"Whenever you attack, create a token.", 0, 0, 0, -4},
      {"", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto result = score_intrinsic_power(card(3.0, {face("Sorcery", "{2}{B}", c.oracle_text)}), builtin());
    EXPECT_EQ(points(result, "removal"), c.removal) << c.oracle_text;
    EXPECT_EQ(points(result, "advantage"), c.advantage) << c.oracle_text;
    EXPECT_EQ(points(result, "material"), c.material) << c.oracle_text;
    EXPECT_EQ(points(result, "narrowness"), c.narrowness) << c.oracle_text;
  }
}

TEST(IntrinsicScorer, ConditionalSentences) {
  using detail::is_conditional_sentence;
  // The inputs are in lower case. Leading spaces are skipped, and an "if" after a comma counts
  // like one at the start. "when this ent" is conditional because the exception for the card's own
  // entering needs the whole word "enters".
  for (const char* text : {"if you do, draw", "  whenever x", "when a creature dies", "draw, if able",
                           "when this creature dies", "when this ent"}) {
    EXPECT_TRUE(is_conditional_sentence(text)) << text;
  }
  // The opening word must be followed by a space, so "ifs and buts" and a bare "if" or "whenever"
  // do not match.
  for (const char* text : {"when this enters, draw", "when this creature enters the battlefield", "draw a card",
                           "ifs and buts", "whenever", "if"}) {
    EXPECT_FALSE(is_conditional_sentence(text)) << text;
  }
}

TEST(IntrinsicScorer, TheCardsOwnNameReadsAsThis) {
  // With the name read as "this", the sentence is about the card's own entering and the draw earns
  // 3. Left as "When Vex enters" it would be an ordinary condition and earn nothing.
  CardFaceFacts vex = face("Creature \u2014 Test", "{2}", "When Vex enters, draw a card.");
  vex.name = "Vex";
  EXPECT_EQ(points(score_intrinsic_power(card(2.0, {vex}), builtin()), "advantage"), 3.0);

  // Plain text replacement: a face named Ox turns "box" into "bthis".
  CardFaceFacts ox = face("Sorcery", "{2}", "Put a box here. When Ox enters, draw a card.");
  ox.name = "Ox";
  // The altered word "bthis" sits in the first sentence and does no harm: the second is still read
  // as the card's own entering and earns its 3 points.
  EXPECT_EQ(points(score_intrinsic_power(card(2.0, {ox}), builtin()), "advantage"), 3.0);

  CardFaceFacts unnamed = face("Sorcery", "{2}", "When this enters, draw a card.");
  unnamed.name = "";
  EXPECT_EQ(points(score_intrinsic_power(card(2.0, {unnamed}), builtin()), "advantage"), 3.0);
}

TEST(IntrinsicScorer, OutOfRangeBaselinesAreBoundedAndNoted) {
  Methodology m = builtin();
  m.creature_base = 60.0;
  m.neutral_base = -3.0;
  // The card uses only the creature baseline, which is cut from 60 to 55. The neutral one is noted
  // all the same and comes first, so baselines are checked whether or not the card needs them.
  // These notes alone turn the status to "missing_facts", although the card's facts are complete.
  const auto result = score_intrinsic_power(card(2.0, {creature_face("{1}{G}", "2", "2")}), m);
  EXPECT_EQ(points(result, "baseline"), 55.0);
  EXPECT_EQ(result.quality.limitations, (Refs{"out-of-range neutral methodology baseline; bounded",
                                              "out-of-range creature methodology baseline; bounded"}));
  EXPECT_EQ(result.quality.status, "missing_facts");
}

TEST(IntrinsicScorer, InvalidMethodologyGivesTheConservativeResult) {
  Methodology m = builtin();
  // The changed version is what makes the methodology invalid; altered baselines are accepted in
  // the other tests. The result still reports the version it was given.
  m.version = "quor-power-v2";
  // Differs from the expected 28 on purpose: the fallback score must be a fixed value, not one
  // read from the rejected methodology.
  m.neutral_base = 40.0;
  const auto result = score_intrinsic_power(card(2.0, {creature_face("{1}{G}", "2", "2")}), m);
  EXPECT_EQ(result.score, 28.0);
  EXPECT_EQ(result.prior_score, 28.0);
  EXPECT_EQ(result.grade, "C");
  EXPECT_EQ(result.methodology_version, "quor-power-v2");
  EXPECT_EQ(result.quality.status, "missing_facts");
  EXPECT_EQ(result.quality.facts_coverage, "unavailable");
  EXPECT_EQ(result.quality.limitations, (Refs{"invalid methodology; conservative neutral prior"}));
  EXPECT_EQ(result.components, (std::vector<PowerComponent>{
                                   {"invalid_methodology", 28, "invalid methodology; conservative neutral prior", {}}}));
}

TEST(IntrinsicScorer, GradeThresholdsAreLowerBounds) {
  Methodology m = builtin();
  // A land scores 24 + 4 = 28; shift the land baseline to land on each threshold.
  const std::pair<double, const char*> cases[] = {{46, "A+"}, {45.9, "A"}, {41, "A"}, {31, "B"}, {21, "C"},
                                                  {11, "D"}, {10.9, "F"}, {-3, "F"}};
  for (const auto& [land_base, grade] : cases) {
    m.land_base = land_base;
    const auto result = score_intrinsic_power(card(0.0, {face("Land", "", "")}), m);
    EXPECT_EQ(result.grade, grade) << result.score;
  }
}


// Real LCI cards from the built-in facts bundle, scored by hand under the built-in methodology.
// Components: baseline, cost, body, evasion, removal, advantage, material, narrowness.
TEST(IntrinsicScorer, RealLciCardsScoreAsWorkedOutByHand) {
  struct Case {
    const char* name;
    std::vector<double> points;
    double score;
    const char* grade;
  };
  const Case cases[] = {
      // {2}{G}{G} 4/5 reach, trample: cost (3-4)x2 - 1.5 for the second G; body (9 - 8) x 3; trample 1.
      {"Colossadactyl", {28, -3.5, 3, 1, 0, 0, 0, 0}, 28.5, "C"},
      // {3}{W} 3/2 flyer whose own entering makes a token: body (5 - 8) x 3 = -9, flying 4, one token 4.
      {"Oltec Cloud Guard", {28, -2, -9, 4, 0, 0, 4, 0}, 25, "C"},
      // {1}{B} instant "Destroy target creature or planeswalker": unconditional removal 14.
      {"Bitter Triumph", {18, 2, 0, 0, 14, 0, 0, 0}, 34, "C"},
      // {1}{U} sorcery "Draw two cards. Then discard a card unless you attacked": draw two 5, "unless you" -4.
      {"Chart a Course", {18, 2, 0, 0, 0, 5, 0, -4}, 21, "D"},
      // Land without a mana cost: land baseline 24, cost (3 - 0) x 2 bounded to 4.
      {"Captivating Cave", {24, 4, 0, 0, 0, 0, 0, 0}, 28, "C"},
      // Two-faced: only the front face counts. {3}{B}{B} 4/4 flying, lifelink; every trigger conditional;
      // the one unconditional draw mentions an opponent.
      {"Aclazotz, Deepest Betrayal // Temple of the Dead", {28, -5.5, -6, 4, 0, 0, 0, -4}, 16.5, "D"},
  };
  const auto& bundle = cards::load_lci_facts_bundle();
  ASSERT_TRUE(bundle) << bundle.error();
  for (const auto& c : cases) {
    // The search compares the full name, so a two-faced card has to be given with both names and
    // the " // " between them.
    const auto found = std::ranges::find(bundle->cards, std::string_view(c.name), &CardFacts::name);
    // Ends the test if the name is not in the bundle, before the end iterator could be
    // dereferenced.
    ASSERT_NE(found, bundle->cards.end()) << c.name;
    const auto result = score_intrinsic_power(*found, builtin());
    // Eight expected values mean that no clamp took part, so each score is the plain sum of its
    // row: for Colossadactyl, 28 - 3.5 + 3 + 1 = 28.5.
    EXPECT_EQ(component_points(result), c.points) << c.name;
    EXPECT_EQ(result.score, c.score) << c.name;
    EXPECT_EQ(result.grade, c.grade) << c.name;
    EXPECT_EQ(result.quality.status, "provisional") << c.name;
    EXPECT_EQ(result.card_key, found->card_key);
    EXPECT_EQ(result.facts_hash, found->facts_hash);
  }
}

}  // namespace
}  // namespace quor::draft::power

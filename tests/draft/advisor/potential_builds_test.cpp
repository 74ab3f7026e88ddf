#include "draft/advisor/potential_builds.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lci_pool_fixture.h"

namespace quor::draft::advisor {
namespace {

using ::testing::ElementsAre;
using testing::lci_facts;
using testing::lci_pool;

BuildCard with_qty(BuildCard card, uint32_t qty) {
  card.qty = qty;
  return card;
}

TEST(PotentialBuild, EmptyOptionMissesEveryTarget) {
  struct Case {
    std::string colors;
    uint32_t missing_fixing;
  };
  for (const Case& c : {Case{"UW", 0}, Case{"BUW", 2}, Case{"", 0}}) {
    BuildOption option;
    option.colors = c.colors;
    option.archetype = "Midrange";
    option.health = "Needs tuning";
    option.warnings = {{BuildWarningKind::creatures, "Only 0 creatures"}};
    PotentialBuild build = potential_build_from_option(option, lci_facts(), {});
    EXPECT_EQ(build.missing_creatures, 10u);
    EXPECT_EQ(build.missing_early_bodies, 6u);
    EXPECT_EQ(build.missing_removal, 2u);
    EXPECT_EQ(build.missing_card_advantage, 1u);
    EXPECT_EQ(build.missing_fixing, c.missing_fixing) << c.colors;
    EXPECT_EQ(build.missing_finishers, 2u);
    EXPECT_EQ(build.missing_synergy_support, 2u);
    EXPECT_EQ(build.colors, c.colors);
    EXPECT_EQ(build.archetype, "Midrange");
    EXPECT_EQ(build.health, "Needs tuning");
    EXPECT_THAT(build.warnings, ElementsAre("Only 0 creatures"));
    EXPECT_TRUE(build.duplicate_explanations.empty());
  }
}

TEST(PotentialBuild, CountsCopiesOfTheOptionsCards) {
  PoolCards pool = lci_pool({{"Cosmium Blast", 3},      // removal, two mana
                             {"Ironpaw Aspirant", 2},   // creature, two mana
                             {"Didact Echo"},           // card advantage, five mana creature
                             {"Soaring Sandwing"},      // six mana creature
                             {"Captivating Cave"}});    // ramp / fixing land
  BuildOption option;
  option.colors = "BUW";
  option.spell_count = 7;
  for (uint32_t id : {87138u, 87149u, 87190u, 87168u, 87434u}) option.cards.push_back(pool.at(id));
  PotentialBuild build = potential_build_from_option(option, lci_facts(), pool);
  EXPECT_EQ(build.spell_count, 7u);
  EXPECT_EQ(build.current_playables.size(), 5u);
  EXPECT_EQ(build.missing_creatures, 6u);       // 2 + 1 + 1 creatures
  EXPECT_EQ(build.missing_early_bodies, 4u);    // the two Aspirants
  EXPECT_EQ(build.missing_removal, 0u);         // three Blasts
  EXPECT_EQ(build.missing_card_advantage, 0u);  // Didact Echo
  EXPECT_EQ(build.missing_fixing, 1u);          // one Cave in three colours
  EXPECT_EQ(build.missing_finishers, 0u);       // Echo and Sandwing
  EXPECT_EQ(build.missing_synergy_support, 2u);

  option.colors = "UW";
  EXPECT_EQ(potential_build_from_option(option, lci_facts(), pool).missing_fixing, 0u);
}

TEST(PotentialBuild, SynergySupportCountsEnablersThatAreNoPayoff) {
  cards::ReviewFactMap facts;
  facts["scout"] = {.name = "Scout", .oracle_text = "Landfall - put a +1/+1 counter on target creature."};
  facts["payoff"] = {.name = "Payoff", .oracle_text = "Whenever a land enters (landfall), draw a card."};
  BuildOption option;
  option.cards = {BuildCard{.arena_id = 1, .name = "Scout", .qty = 1},
                  BuildCard{.arena_id = 2, .name = "Payoff", .qty = 3}};
  EXPECT_EQ(potential_build_from_option(option, facts, {}).missing_synergy_support, 1u);
}

// A lane holds what its colours cast and its lands: the cards and warning that fill a
// short deck to 40 cards are left out.
TEST(PotentialBuild, LeavesOutWhatFillsAShortDeck) {
  BuildOption option;
  option.colors = "UW";
  option.spell_count = 3;
  option.cards.resize(2);
  option.cards[0] = {.arena_id = 1, .name = "Blue Bird", .colors = "U", .qty = 2, .mana_cost = "{1}{U}"};
  option.cards[0].is_creature = true;
  option.cards[1] = {.arena_id = 2, .name = "Black Splash", .colors = "B", .qty = 1, .mana_cost = "{B}"};
  option.cards[1].is_creature = true;
  option.lands = {{.arena_id = 3, .name = "Azorius Land", .colors = "UW", .qty = 1}};
  option.lands[0].is_land = true;
  option.warnings = {{BuildWarningKind::deck_fill,
                      "Only 2 playables in these colors: 20 extra basic lands and 1 off-color card splashing B "
                      "(Black Splash) fill the deck to 40 cards"},
                     {BuildWarningKind::creatures, "Only 3 creatures"}};
  const PotentialBuild build = potential_build_from_option(option, {}, {});
  ASSERT_EQ(build.current_playables.size(), 2u);
  EXPECT_EQ(build.current_playables[0].name, "Blue Bird");
  EXPECT_EQ(build.current_playables[1].name, "Azorius Land");
  EXPECT_EQ(build.spell_count, 2u);
  EXPECT_EQ(build.missing_creatures, 8u);
  EXPECT_EQ(build.warnings, std::vector<std::string>{"Only 3 creatures"});
}

// Which warnings a lane keeps goes by their kind, never by their words: reworded, a
// deck-fill warning is still left out and any other still kept.
TEST(PotentialBuild, KeepsWarningsByTheirKindWhateverTheirWords) {
  struct Case {
    BuildWarningKind kind;
    std::string text;
    bool kept;
  };
  const Case cases[] = {
      {BuildWarningKind::deck_fill, "Only 22 playables in these colors: an 18th land fills the deck to 40 cards", false},
      {BuildWarningKind::deck_fill, "Short of spells: one more land makes 40 cards", false},
      {BuildWarningKind::deck_fill, "", false},
      {BuildWarningKind::creatures, "Only 22 playables in these colors: an 18th land fills the deck to 40 cards", true},
      {BuildWarningKind::curve, "Only 2 in these colors: ", true},
      {BuildWarningKind::removal, "Light on removal", true},
      {BuildWarningKind::duplicates, "", true},
  };
  for (const Case& c : cases) {
    BuildOption option;
    option.colors = "UW";
    option.warnings = {{c.kind, c.text}};
    const PotentialBuild build = potential_build_from_option(option, {}, {});
    EXPECT_EQ(build.warnings, c.kept ? std::vector<std::string>{c.text} : std::vector<std::string>{}) << c.text;
  }
}

TEST(PotentialBuilds, TakesTheFirstTwoOptionsInOrder) {
  std::vector<BuildOption> options(3);
  options[0].colors = "W";
  options[1].colors = "UW";
  options[2].colors = "U";
  std::vector<PotentialBuild> builds = potential_builds_from_options(options, lci_facts(), {});
  ASSERT_EQ(builds.size(), 2u);
  EXPECT_EQ(builds[0].colors, "W");
  EXPECT_EQ(builds[1].colors, "UW");
  EXPECT_EQ(potential_builds_from_options(std::span(options).first(1), lci_facts(), {}).size(), 1u);
  EXPECT_TRUE(potential_builds_from_options({}, lci_facts(), {}).empty());
}

TEST(DuplicateCopyExplanations, OneSentencePerOnColourDuplicate) {
  cards::ReviewFactMap facts = lci_facts();
  facts["scout"] = {.name = "Scout", .oracle_text = "Landfall - put a +1/+1 counter on target creature."};
  facts["payoff"] = {.name = "Payoff", .oracle_text = "Whenever a land enters (landfall), draw a card."};

  PoolCards pool = lci_pool({{"Ironpaw Aspirant", 2},   // cheap body
                             {"Cosmium Blast", 3},      // removal
                             {"Soaring Sandwing", 2},   // six mana
                             {"Oltec Cloud Guard", 2},  // plain
                             {"Didact Echo", 2},        // blue: off colour for white
                             {"Sorcerous Spyglass", 2},  // colourless
                             {"Restless Anchorage", 2}});  // a land
  // A cheap creature that is also removal, printed white here.
  pool[1] = BuildCard{
      .arena_id = 1, .name = "Intrepid Paleontologist", .colors = "W", .qty = 2, .cmc = 2.0f, .is_creature = true};
  pool[2] = BuildCard{.arena_id = 2, .name = "Scout", .colors = "W", .qty = 2, .cmc = 3.0f};
  pool[3] = BuildCard{.arena_id = 3, .name = "Payoff", .colors = "W", .qty = 1, .cmc = 3.0f};
  BuildCard legend{.arena_id = 5, .name = "Legend", .colors = "W", .qty = 2, .cmc = 3.0f, .is_creature = true};
  legend.is_legendary = true;
  pool[5] = legend;

  std::vector<BuildCard> kept = {with_qty(pool.at(87149), 1), with_qty(pool.at(87138), 3),
                                 with_qty(pool.at(87168), 1), with_qty(pool.at(87160), 1),
                                 with_qty(pool.at(87424), 2), with_qty(pool[1], 2),
                                 with_qty(pool[2], 1),        pool[3]};
  std::vector<std::string> sentences = duplicate_copy_explanations(pool, "W", kept, facts);
  EXPECT_THAT(sentences,
              ElementsAre(
                  "Intrepid Paleontologist: retained all 2 copies; cheap bodies receive only a small penalty to "
                  "marginal value.",
                  "Scout: retained 1 of 2; 1 extra copy was penalized and cut because the synergy enabler has a "
                  "matching payoff and receives a small bonus.",
                  "Legend: retained 0 of 2; 2 extra copies were penalized and cut because situational, narrow, "
                  "legendary, or high-cost copies have faster diminishing returns.",
                  "Cosmium Blast: retained all 3 copies; removal remains broadly useful and receives only a small "
                  "penalty to marginal value.",
                  "Ironpaw Aspirant: retained 1 of 2; 1 extra copy was penalized and cut because cheap bodies "
                  "receive only a small penalty to marginal value.",
                  "Oltec Cloud Guard: retained 1 of 2; 1 extra copy was penalized and cut because extra copies "
                  "receive a bounded diminishing-return penalty.",
                  "Soaring Sandwing: retained 1 of 2; 1 extra copy was penalized and cut because situational, "
                  "narrow, legendary, or high-cost copies have faster diminishing returns.",
                  "Sorcerous Spyglass: retained all 2 copies; extra copies receive a bounded diminishing-return "
                  "penalty."));

  // Without its payoff in the build, the enabler counts as narrow.
  std::vector<BuildCard> without_payoff = {with_qty(pool[2], 1)};
  EXPECT_THAT(duplicate_copy_explanations(PoolCards{{2, pool[2]}}, "W", without_payoff, facts),
              ElementsAre("Scout: retained 1 of 2; 1 extra copy was penalized and cut because situational, narrow, "
                          "legendary, or high-cost copies have faster diminishing returns."));
}

}  // namespace
}  // namespace quor::draft::advisor

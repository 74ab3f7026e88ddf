#include "draft/advisor/deck_builder.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "draft/advisor/build_records.h"
#include "lci_pool_fixture.h"

namespace quor::draft::advisor {
namespace {

using testing::lci_card;
using testing::lci_facts;
using testing::lci_pool;
using ::testing::ElementsAre;

// A card without a review fact: no roles, so only its cost, type and score count.
BuildCard vanilla(uint32_t id, std::string name, std::string colors, float cmc, double score = 30.0,
                  uint32_t qty = 1) {
  BuildCard card;
  card.arena_id = id;
  card.name = std::move(name);
  card.colors = std::move(colors);
  card.qty = qty;
  card.cmc = cmc;
  card.score = score;
  card.power = static_cast<uint8_t>(std::clamp(score, 1.0, 55.0));
  card.is_creature = true;
  return card;
}

// Creatures whose mana values fill the curve slots exactly (3 one-drops, 7 two-drops, 6
// three-drops, 4 four-drops, 3 five-drops), so a deck of all 23 pays no curve penalty.
std::vector<float> full_curve() {
  std::vector<float> cmcs;
  for (auto [cmc, count] : {std::pair{1.0f, 3}, {2.0f, 7}, {3.0f, 6}, {4.0f, 4}, {5.0f, 3}}) {
    cmcs.insert(cmcs.end(), count, cmc);
  }
  return cmcs;
}

void add_creatures(PoolCards& pool, uint32_t first_id, std::string_view colors, std::span<const float> cmcs,
                   std::span<const double> scores) {
  for (std::size_t i = 0; i < cmcs.size(); ++i) {
    uint32_t id = first_id + static_cast<uint32_t>(i);
    pool[id] = vanilla(id, std::string(colors) + " creature " + std::to_string(id), std::string(colors), cmcs[i],
                       scores[i]);
  }
}

// A creature with a known mana cost: "{2}{G}" of colour G and mana value 3.
BuildCard costed(uint32_t id, std::string name, std::string colors, std::string mana_cost, double score) {
  BuildCard card = vanilla(id, std::move(name), std::move(colors), cards::mana_value_from_cost(mana_cost), score);
  card.mana_cost = std::move(mana_cost);
  return card;
}

// `count` creatures of one colour on a spread of costs, ids from `first_id`.
void add_costed(PoolCards& pool, uint32_t first_id, char color, int count, double score) {
  static constexpr const char* kGeneric[] = {"", "{1}", "{2}", "{3}", "{1}", "{2}"};
  for (int i = 0; i < count; ++i) {
    const uint32_t id = first_id + static_cast<uint32_t>(i);
    const std::string cost = std::string(kGeneric[i % 6]) + "{" + std::string(1, color) + "}";
    pool[id] = costed(id, std::string(1, color) + " creature " + std::to_string(id), std::string(1, color), cost, score);
  }
}

// The cards a player submits: the spells, the drafted lands and the basic lands.
uint32_t deck_size(const BuildOption& build) {
  uint32_t cards = 0;
  for (const BuildCard& card : build.cards) cards += card.qty;
  for (const BuildCard& land : build.lands) cards += land.qty;
  for (const BasicLand& land : build.basic_lands) cards += land.qty;
  return cards;
}

const BuildCard* find_card(const BuildOption& build, std::string_view name) {
  for (const std::vector<BuildCard>* list : {&build.cards, &build.lands}) {
    auto found = std::ranges::find(*list, name, &BuildCard::name);
    if (found != list->end()) return &*found;
  }
  return nullptr;
}

std::vector<std::string> option_colors(const DeckEvaluation& evaluation) {
  std::vector<std::string> colors;
  for (const BuildOption& option : evaluation.build_options) colors.push_back(option.colors);
  return colors;
}

TEST(ColorCombinations, LexicographicByPosition) {
  EXPECT_THAT(color_combinations("BGR", 2), ElementsAre("BG", "BR", "GR"));
  EXPECT_THAT(color_combinations("BGRUW", 3).front(), "BGR");
  EXPECT_EQ(color_combinations("BGRUW", 3).size(), 10u);
  EXPECT_THAT(color_combinations("UW", 1), ElementsAre("U", "W"));
  EXPECT_TRUE(color_combinations("UW", 3).empty());
}

TEST(DuplicateCopyPenalty, RatePerExtraCopyByRoleCostAndNarrowness) {
  BuildCard aura_five = vanilla(1, "Legend", "W", 5.0f);
  aura_five.is_legendary = true;
  aura_five.is_equipment_or_aura = true;
  BuildCard legend_five = vanilla(2, "Legend", "W", 5.0f);
  legend_five.is_legendary = true;
  BuildCard blast = vanilla(3, "Cosmium Blast", "W", 2.0f);  // removal
  blast.is_creature = false;
  BuildCard ruin = vanilla(4, "Ray of Ruin", "B", 5.0f);  // removal, five mana
  ruin.is_creature = false;
  BuildCard leap = vanilla(5, "Acrobatic Leap", "W", 1.0f);  // a combat trick
  leap.is_creature = false;
  BuildCard sorcery = vanilla(6, "Plain Sorcery", "W", 3.0f);
  sorcery.is_creature = false;

  struct Case {
    const char* what;
    BuildCard card;
    uint32_t copies;
    double penalty;
  };
  const Case cases[] = {
      {"a single copy", vanilla(7, "Bear", "G", 2.0f), 1, 0.0},
      {"a cheap creature", vanilla(7, "Bear", "G", 2.0f), 2, 0.35},
      {"a plain creature", vanilla(8, "Ogre", "R", 3.0f), 2, 0.75},
      {"a legendary five-drop", legend_five, 2, 2.0},
      {"a situational legendary five-drop", aura_five, 2, 3.25},
      {"capped in all", aura_five, 4, 8.0},
      {"removal", blast, 3, 0.7},
      {"expensive removal", ruin, 2, 0.9},
      {"a combat trick", leap, 2, 2.0},
      {"another spell", sorcery, 3, 1.5},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(duplicate_copy_penalty(c.card, c.copies, lci_facts()), c.penalty) << c.what;
  }
}

TEST(DeckCardValue, CurveSlotsBonusesAndCopies) {
  BuildCard blast = vanilla(3, "Cosmium Blast", "W", 2.0f, 30.0);  // removal
  blast.is_creature = false;
  BuildCard reminiscence = vanilla(9, "Ancestral Reminiscence", "U", 4.0f, 30.0);  // card advantage
  reminiscence.is_creature = false;
  BuildCard removal_in_deck = blast;
  removal_in_deck.arena_id = 30;
  removal_in_deck.qty = 2;
  std::vector<BuildCard> four_drops = {vanilla(20, "Four", "W", 4.0f, 30.0, 5)};
  std::vector<BuildCard> two_drops = {vanilla(21, "Two", "W", 2.0f, 30.0, 5)};

  struct Case {
    const char* what;
    BuildCard card;
    std::vector<BuildCard> selection;
    uint32_t copy_number;
    bool aggressive;
    double value;
  };
  const Case cases[] = {
      {"a five-drop into an empty deck", vanilla(1, "Big", "W", 5.0f), {}, 1, false, 30.0},
      {"a two-drop gains its slot bonus", vanilla(1, "Bear", "W", 2.0f), {}, 1, false, 32.0},
      {"a three-drop gains its slot bonus", vanilla(1, "Ogre", "W", 2.6f), {}, 1, false, 31.0},
      {"the fifth two-drop gains none", vanilla(1, "Bear", "W", 2.0f), two_drops, 1, false, 30.0},
      {"one copy over the four-drop slots", vanilla(1, "Four", "W", 4.0f), four_drops, 1, false, 27.0},
      {"one-drops over three slots", vanilla(1, "One", "W", 1.0f), {vanilla(22, "One", "W", 0.6f, 30, 4)}, 1,
       false, 25.0},
      {"one-drops within five aggressive slots", vanilla(1, "One", "W", 1.0f),
       {vanilla(22, "One", "W", 0.6f, 30, 4)}, 1, true, 30.0},
      {"removal while the deck has little", blast, {}, 1, false, 34.5},
      {"the third removal", blast, {removal_in_deck}, 1, false, 32.0},
      {"the first card advantage", reminiscence, {}, 1, false, 31.5},
      {"a second copy of a cheap creature", vanilla(1, "Bear", "W", 2.0f), {}, 2, false, 31.65},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(deck_card_value(c.card, c.selection, c.copy_number, c.aggressive, lci_facts()), c.value, 1e-9)
        << c.what;
  }
}

TEST(DeckCardValue, SynergyEnablerWithAPayoffEarnsItsSecondCopy) {
  cards::ReviewFactMap facts;
  facts["scout"] = {.name = "Scout", .oracle_text = "Landfall - put a +1/+1 counter on target creature."};
  facts["payoff"] = {.name = "Payoff", .oracle_text = "Whenever a land enters (landfall), draw a card."};
  BuildCard scout = vanilla(1, "Scout", "G", 3.0f);
  BuildCard payoff = vanilla(2, "Payoff", "G", 4.0f);
  ASSERT_FALSE(cards::card_synergy_tags(facts["scout"]).empty());

  EXPECT_TRUE(has_synergy_payoff_partner(scout, std::vector{scout, payoff}, facts));
  EXPECT_FALSE(has_synergy_payoff_partner(payoff, std::vector{scout, payoff}, facts));  // a payoff itself
  EXPECT_FALSE(has_synergy_payoff_partner(scout, std::vector{scout}, facts));

  std::vector<BuildCard> with_payoff = {payoff};
  double second_copy = deck_card_value(scout, with_payoff, 2, false, facts);
  double without = deck_card_value(scout, {}, 2, false, facts);
  EXPECT_NEAR(second_copy - without, 0.8, 1e-9);
}

TEST(EvaluateDeckBuilds, TwoColoursWithThreeFittingLands) {
  std::vector<testing::PoolLine> lines;
  for (std::string_view name :
       {"Cosmium Blast", "Oltec Cloud Guard", "Soaring Sandwing", "Ironpaw Aspirant", "Vanguard of the Rose",
        "Kinjalli's Dawnrunner", "Thousand Moons Infantry", "Glorifier of Suffering", "Dauntless Dismantler",
        "Envoy of Okinec Ahau", "Malamet War Scribe", "Resplendent Angel", "Didact Echo", "River Herald Scout",
        "Staunch Crewmate", "Shipwreck Sentry", "Sage of Days", "Tishana's Tidebinder", "Frilled Cave-Wurm",
        "Council of Echoes", "Hermitic Nautilus", "Merfolk Cave-Diver", "Waterwind Scout"}) {
    lines.push_back({name, 1, 30.0});
  }
  lines.push_back({"Restless Anchorage", 3, 35.0});
  DeckEvaluation evaluation = evaluate_deck_builds(lci_pool(lines), lci_facts());

  // Only the white-blue build reaches 23 spells, so it stands alone.
  ASSERT_EQ(evaluation.build_options.size(), 1u);
  EXPECT_EQ(evaluation.confidence, 52);
  EXPECT_EQ(evaluation.alternative_limit, 0);
  const BuildOption& build = evaluation.build_options[0];
  EXPECT_EQ(build.colors, "UW");
  EXPECT_EQ(build.spell_count, 23u);
  EXPECT_EQ(build.land_count, 17u);
  // The deck list holds the spells; the drafted land is listed once, with the lands.
  ASSERT_EQ(build.cards.size(), 23u);
  EXPECT_TRUE(std::ranges::none_of(build.cards, &BuildCard::is_land));
  ASSERT_EQ(build.lands.size(), 1u);
  EXPECT_EQ(build.lands[0].name, "Restless Anchorage");
  EXPECT_EQ(build.lands[0].qty, 3u);
  // 14 basics: blue has 12 pips and white 15, each starting from 3 dual-land sources.
  EXPECT_THAT(build.basic_lands, ElementsAre(BasicLand{"Island", 6}, BasicLand{"Plains", 8}));
  EXPECT_THAT(build.curve, ElementsAre(0, 0, 8, 9, 2, 4));
  EXPECT_TRUE(build.cuts.empty());
  EXPECT_EQ(build.power_total, 690u);
  EXPECT_DOUBLE_EQ(build.power_average, 30.0);
  // Seven cheap creatures and six evasive ones make it aggressive; one removal spell.
  EXPECT_EQ(build.archetype, "Aggro");
  EXPECT_THAT(warning_texts(build.warnings), ElementsAre("Light on removal"));
  EXPECT_EQ(build.health, "Needs tuning");
}

// The traits of a card's fact are read once and kept while its fact stays the same: a fact
// that changes, or one that comes, is read again, and the evaluation is the one a call
// without the memo gives.
TEST(EvaluateDeckBuilds, KeptTraitsAreReadAgainOnlyWhenAFactChanges) {
  const std::vector<testing::PoolLine> lines = {{"Cosmium Blast"}, {"Get Lost"}, {"Ironpaw Aspirant", 2},
                                                {"Oltec Cloud Guard"}, {"Soaring Sandwing"}};
  const PoolCards pool = lci_pool(lines);
  cards::ReviewFactMap facts = lci_facts();
  const std::string get_lost = cards::card_name_key("Get Lost");
  const cards::CardReviewFact get_lost_fact = facts.at(get_lost);
  DeckTraitsMemo memo;
  struct Step {
    const char* what;
    std::function<void()> change;
    uint64_t read;  // facts read by the evaluation
  };
  const std::vector<Step> steps = {
      {"first evaluation", [] {}, 5},
      {"unchanged", [] {}, 0},
      {"a fact's text changes", [&] { facts.at(get_lost).oracle_text = "Draw a card."; }, 1},
      {"unchanged again", [] {}, 0},
      {"a fact goes", [&] { facts.erase(get_lost); }, 0},
      {"the fact comes back", [&] { facts.emplace(get_lost, get_lost_fact); }, 1},
      {"the memo cleared", [&] { memo.clear(); }, 5},
  };
  for (const Step& step : steps) {
    step.change();
    const uint64_t read_before = memo.read;
    const DeckEvaluation kept = evaluate_deck_builds(pool, facts, &memo);
    EXPECT_EQ(memo.read - read_before, step.read) << step.what;
    EXPECT_EQ(kept, evaluate_deck_builds(pool, facts)) << step.what;
  }
}

TEST(EvaluateDeckBuilds, MonoColourGetsEveryBasic) {
  DeckEvaluation evaluation = evaluate_deck_builds(
      lci_pool({{"Cosmium Blast"}, {"Get Lost"}, {"Ironpaw Aspirant", 2}, {"Oltec Cloud Guard"}}), lci_facts());
  ASSERT_EQ(evaluation.build_options.size(), 1u);
  const BuildOption& build = evaluation.build_options[0];
  EXPECT_EQ(build.colors, "W");
  // Five spells: the basics fill the deck to 40 cards. The two cheap creatures lose too
  // little as a pair to warn of.
  EXPECT_THAT(build.basic_lands, ElementsAre(BasicLand{"Plains", 35}));
  EXPECT_EQ(build.spell_count, 5u);
  EXPECT_EQ(build.land_count, 35u);
  EXPECT_EQ(build.archetype, "Midrange");
  EXPECT_THAT(warning_texts(build.warnings),
              ElementsAre("Only 5 playables in these colors: 18 extra basic lands fill the deck to 40 cards",
                          "Only 3 creatures"));
  EXPECT_EQ(build.health, "Needs tuning");
}

TEST(EvaluateDeckBuilds, ColourlessPoolPlaysWastes) {
  DeckEvaluation evaluation = evaluate_deck_builds(
      lci_pool({{"Buried Treasure"}, {"Compass Gnome"}, {"Digsite Conservator"}, {"Captivating Cave", 2}}),
      lci_facts());
  ASSERT_EQ(evaluation.build_options.size(), 1u);
  const BuildOption& build = evaluation.build_options[0];
  EXPECT_EQ(build.colors, "");
  EXPECT_THAT(build.basic_lands, ElementsAre(BasicLand{"Wastes", 37}));
  EXPECT_EQ(build.spell_count, 3u);
  EXPECT_EQ(build.cards.size(), 3u);  // a colourless build takes no fitting land
  EXPECT_TRUE(build.cuts.empty());    // lands are never cuts
}

TEST(EvaluateDeckBuilds, EmptySelection) {
  for (const PoolCards& pool : {PoolCards{}, lci_pool({{"Restless Anchorage", 2}})}) {
    DeckEvaluation evaluation = evaluate_deck_builds(pool, lci_facts());
    ASSERT_EQ(evaluation.build_options.size(), 1u);
    const BuildOption& build = evaluation.build_options[0];
    EXPECT_EQ(build.spell_count, 0u);
    EXPECT_THAT(warning_texts(build.warnings),
                ElementsAre("Only 0 playables in these colors: 23 extra basic lands fill the deck to 40 cards",
                            "Only 0 creatures", "Light on removal"));
    EXPECT_EQ(build.health, "Needs tuning");
    EXPECT_EQ(build.power_average, 0.0);
    EXPECT_THAT(build.basic_lands, ElementsAre(BasicLand{"Wastes", 40}));
    EXPECT_EQ(evaluation.confidence, 52);
  }
}

TEST(EvaluateDeckBuilds, ThreeColoursNeedFixingToBeTriedAndToSurvive) {
  struct Case {
    const char* what;
    std::vector<testing::PoolLine> lands;
    const char* first_colors;
  };
  const Case cases[] = {
      {"two fitting lands", {{"Captivating Cave", 2}}, "BUW"},
      {"fixing, but one fitting land", {{"Captivating Cave"}, {"Hidden Courtyard"}}, "BU"},
      {"too little fixing to try", {{"Captivating Cave"}}, "BU"},
  };
  std::vector<float> cmcs = {1, 2, 2, 2, 3, 3, 4, 5};
  std::vector<double> scores(8, 30.0);
  for (const Case& c : cases) {
    PoolCards pool = lci_pool(c.lands);
    add_creatures(pool, 100, "W", cmcs, scores);
    add_creatures(pool, 200, "U", cmcs, scores);
    add_creatures(pool, 300, "B", cmcs, scores);
    DeckEvaluation evaluation = evaluate_deck_builds(pool, lci_facts());
    // The three-colour build alone reaches 23 spells; without it the pairs tie and keep
    // their generation order.
    EXPECT_EQ(evaluation.build_options.at(0).colors, c.first_colors) << c.what;
    if (std::string_view(c.first_colors) == "BUW") {
      EXPECT_EQ(evaluation.build_options.size(), 1u);
      EXPECT_THAT(evaluation.build_options[0].basic_lands,
                  ElementsAre(BasicLand{"Swamp", 5}, BasicLand{"Island", 5}, BasicLand{"Plains", 5}));
    } else {
      EXPECT_THAT(option_colors(evaluation), ElementsAre("BU", "BW", "UW", "B")) << c.what;
    }
  }
}

TEST(EvaluateDeckBuilds, EqualValuesGoByNameThenId) {
  PoolCards pool;
  for (uint32_t i = 0; i < 22; ++i) {
    std::string name = "Card " + std::string(1, static_cast<char>('A' + i));
    pool[i + 1] = vanilla(i + 1, name, "", 3.0f);
  }
  pool[60] = vanilla(60, "Twin", "", 3.0f);
  pool[50] = vanilla(50, "Twin", "", 3.0f);
  DeckEvaluation evaluation = evaluate_deck_builds(pool, {});
  const BuildOption& build = evaluation.build_options.at(0);
  EXPECT_EQ(build.spell_count, 23u);
  ASSERT_EQ(build.cuts.size(), 1u);
  EXPECT_EQ(build.cuts[0].arena_id, 60u);
}

TEST(EvaluateDeckBuilds, OverTwentyThreePlayablesCutsTheWeakest) {
  PoolCards pool;
  for (uint32_t i = 0; i < 30; ++i) {
    pool[i + 1] = vanilla(i + 1, "Card " + std::to_string(100 + i), "R", 3.0f, 50.0 - i);
  }
  // Two weak cards of equal score come out in name order.
  pool[99] = vanilla(99, "Aardvark", "R", 3.0f, 10.0);
  pool[98] = vanilla(98, "Zebra", "R", 3.0f, 10.0);
  DeckEvaluation evaluation = evaluate_deck_builds(pool, {});
  const BuildOption& build = evaluation.build_options.at(0);
  EXPECT_EQ(build.spell_count, 23u);
  std::vector<std::string> cut_names;
  for (const BuildCard& card : build.cuts) cut_names.push_back(card.name);
  EXPECT_THAT(cut_names, ElementsAre("Card 123", "Card 124", "Card 125", "Card 126", "Card 127", "Card 128",
                                     "Card 129", "Aardvark", "Zebra"));
}

TEST(EvaluateDeckBuilds, ConfidenceFollowsTheMarginOfTheFirstTwo) {
  std::vector<float> white_cmcs = full_curve();
  std::vector<float> other_cmcs(white_cmcs.begin() + 12, white_cmcs.end());
  white_cmcs.resize(12);
  // Blue's 11 cards outscore black's by 150 in all; both pair with white's 12 for 23.
  std::vector<double> white_scores(12, 30.0);
  std::vector<double> blue_scores(11, 44.0);
  blue_scores[0] = 40.0;
  std::vector<double> black_scores(11, 30.0);
  PoolCards pool;
  add_creatures(pool, 100, "W", white_cmcs, white_scores);
  add_creatures(pool, 200, "U", other_cmcs, blue_scores);
  add_creatures(pool, 300, "B", other_cmcs, black_scores);
  DeckEvaluation evaluation = evaluate_deck_builds(pool, {});
  EXPECT_THAT(option_colors(evaluation), ElementsAre("UW", "BW"));
  EXPECT_EQ(evaluation.confidence, 65);
  EXPECT_EQ(evaluation.alternative_limit, 1);
  EXPECT_EQ(evaluation.build_options[1].confidence, 65);
}

TEST(EvaluateDeckBuilds, EqualScoresPutFewerColoursFirstAndOfferUpToThree) {
  // White fills all 23 slots at 40; blue's 23 at 30 lose to it, so the pair plays white's.
  std::vector<float> cmcs = full_curve();
  PoolCards pool;
  add_creatures(pool, 100, "W", cmcs, std::vector<double>(23, 40.0));
  add_creatures(pool, 200, "U", cmcs, std::vector<double>(23, 30.0));
  DeckEvaluation evaluation = evaluate_deck_builds(pool, {});
  EXPECT_THAT(option_colors(evaluation), ElementsAre("W", "UW", "U"));
  EXPECT_EQ(evaluation.confidence, 50);
  EXPECT_EQ(evaluation.alternative_limit, 2);
  // Ten creatures at two mana or less make it aggressive; nothing removes a creature.
  EXPECT_EQ(evaluation.build_options[0].archetype, "Aggro");
  EXPECT_THAT(warning_texts(evaluation.build_options[0].warnings), ElementsAre("Light on removal"));
  EXPECT_EQ(evaluation.build_options[0].health, "Needs tuning");
}

TEST(EvaluateDeckBuilds, WarningsArchetypeAndHealth) {
  struct Case {
    const char* what;
    PoolCards pool;
    const char* archetype;
    std::vector<std::string> warnings;
    const char* health;
  };
  auto creatures = [](PoolCards pool, uint32_t first_id, int count, float cmc) {
    for (int i = 0; i < count; ++i) {
      uint32_t id = first_id + static_cast<uint32_t>(i);
      pool[id] = vanilla(id, "Creature " + std::to_string(id), "R", cmc);
    }
    return pool;
  };
  auto spells = [](PoolCards pool, uint32_t first_id, int count, float cmc) {
    for (int i = 0; i < count; ++i) {
      uint32_t id = first_id + static_cast<uint32_t>(i);
      pool[id] = vanilla(id, "Spell " + std::to_string(id), "R", cmc);
      pool[id].is_creature = false;
    }
    return pool;
  };
  // Recoloured (their costs forgotten) to share the creatures' colour.
  auto recolored = [](PoolCards pool) {
    for (auto& [id, card] : pool) {
      card.colors = "R";
      card.mana_cost.clear();
    }
    return pool;
  };
  PoolCards removal = recolored(lci_pool({{"Cosmium Blast"}, {"Get Lost"}}));
  // Four removal spells and a card-advantage one-drop.
  PoolCards control = recolored(lci_pool({{"Cosmium Blast"}, {"Get Lost"}, {"Quicksand Whirlpool"},
                                          {"Dusk Rose Reliquary"}, {"Market Gnome"}}));

  const Case cases[] = {
      {"a very dense aggressive curve", creatures(creatures({}, 1, 9, 1.0f), 100, 14, 2.0f), "Aggro",
       {"9 one-drops \u2014 very dense aggressive curve", "Light on removal"}, "Aggressive curve"},
      {"a slow, top-heavy deck", creatures(creatures(spells({}, 1, 5, 1.0f), 100, 10, 3.0f), 200, 5, 5.0f),
       "Midrange",
       {"Only 20 playables in these colors: 3 extra basic lands fill the deck to 40 cards",
        "5 one-drops \u2014 too many for this curve", "Thin two-drop curve", "Top-heavy curve: 5 cards at 5+ mana",
        "Light on removal"},
       "Needs tuning"},
      {"an aggressive deck with removal", creatures(removal, 100, 21, 2.0f), "Aggro", {}, "Aggressive"},
      {"removal and card advantage", creatures(control, 100, 10, 3.0f), "Control",
       {"Only 15 playables in these colors: 8 extra basic lands fill the deck to 40 cards", "Thin two-drop curve"},
       "Needs tuning"},
  };
  for (const Case& c : cases) {
    DeckEvaluation evaluation = evaluate_deck_builds(c.pool, lci_facts());
    const BuildOption& build = evaluation.build_options.at(0);
    EXPECT_EQ(build.archetype, c.archetype) << c.what;
    EXPECT_EQ(warning_texts(build.warnings), c.warnings) << c.what;
    EXPECT_EQ(build.health, c.health) << c.what;
  }
}

// Colours that cast fewer than 23 spells still give a deck of 40 cards: an 18th land, then
// the best cards of one splash colour, then more basics, and a warning says which.
TEST(EvaluateDeckBuilds, ShortColoursStillBuildFortyCards) {
  struct Case {
    int white;
    int blue;
    int black;  // off-colour cards, weaker, each castable with one more colour
    uint32_t spells;
    uint32_t lands;
    std::vector<std::string> splashed;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {11, 7, 3, 21, 19, {"B creature 300", "B creature 301", "B creature 302"},
       "Only 18 playables in these colors: 2 extra basic lands and 3 off-color cards splashing B (B creature 300, "
       "B creature 301, B creature 302) fill the deck to 40 cards"},
      {11, 9, 3, 22, 18, {"B creature 300", "B creature 301"},
       "Only 20 playables in these colors: an 18th land and 2 off-color cards splashing B (B creature 300, "
       "B creature 301) fill the deck to 40 cards"},
      {11, 11, 3, 22, 18, {}, "Only 22 playables in these colors: an 18th land fills the deck to 40 cards"},
      {11, 9, 0, 20, 20, {}, "Only 20 playables in these colors: 3 extra basic lands fill the deck to 40 cards"},
      {12, 11, 3, 23, 17, {}, ""},
      {14, 12, 3, 23, 17, {}, ""},
  };
  for (const Case& c : cases) {
    PoolCards pool;
    add_costed(pool, 100, 'W', c.white, 40.0);
    add_costed(pool, 200, 'U', c.blue, 40.0);
    add_costed(pool, 300, 'B', c.black, 20.0);
    const std::string what = std::to_string(c.white + c.blue) + " playables, " + std::to_string(c.black) + " off";
    const DeckEvaluation evaluation = evaluate_deck_builds(pool, {});
    for (const BuildOption& option : evaluation.build_options) {
      EXPECT_EQ(deck_size(option), 40u) << what << ", " << option.colors;
      EXPECT_EQ(option.spell_count + option.land_count, 40u) << what << ", " << option.colors;
    }
    const BuildOption& build = evaluation.build_options.at(0);
    EXPECT_EQ(build.colors, "UW") << what;
    EXPECT_EQ(build.spell_count, c.spells) << what;
    EXPECT_EQ(build.land_count, c.lands) << what;
    std::vector<std::string> splashed;
    for (const BuildCard& card : build.cards) {
      if (card.colors == "B") splashed.push_back(card.name);
    }
    EXPECT_EQ(splashed, c.splashed) << what;
    const std::vector<std::string> warnings = warning_texts(build.warnings);
    const bool warned = !warnings.empty() && warnings[0] == c.warning;
    EXPECT_TRUE(c.warning.empty() ? warnings.empty() || !warnings[0].starts_with("Only 2") : warned)
        << what << ": " << (warnings.empty() ? "no warning" : warnings[0]);
    // The deck-fill warning, and only it, is of its kind.
    const auto fill_warnings = std::ranges::count(build.warnings, BuildWarningKind::deck_fill, &BuildWarning::kind);
    EXPECT_EQ(fill_warnings, c.warning.empty() ? 0 : 1) << what;
    EXPECT_EQ(build.health, c.warning.empty() ? build.health : "Needs tuning") << what;
  }
}

// A card is castable when its cost needs only the build's colours; its colour list (a
// colour identity in card data exports) decides only when no cost is known.
TEST(EvaluateDeckBuilds, CastabilityGoesByTheManaCost) {
  struct Case {
    const char* name;
    const char* colors;
    const char* mana_cost;
    bool played;
  };
  const Case cases[] = {
      {"Temur Monument", "URG", "{2}", true},        // colourless, though its identity has three colours
      {"Sultai Devotee", "BUG", "{1}{G}", true},     // a green cost under a three-colour identity
      {"Hybrid Sprite", "GW", "{G/W}{G/W}", true},   // hybrid: either colour pays
      {"Red Card", "R", "", false},                  // no cost: its colours decide
      {"Costless Green", "G", "", true},
      {"Black Cost", "G", "{1}{B}", false},          // the cost decides over the colour list
  };
  for (const Case& c : cases) {
    PoolCards pool;
    add_costed(pool, 100, 'G', 12, 20.0);
    add_costed(pool, 200, 'U', 11, 20.0);
    BuildCard card = costed(1, c.name, c.colors, c.mana_cost, 50.0);
    card.cmc = 2.0f;
    pool[1] = card;
    const DeckEvaluation evaluation = evaluate_deck_builds(pool, {});
    const BuildOption& build = evaluation.build_options.at(0);
    ASSERT_EQ(build.colors, "GU") << c.name;
    EXPECT_EQ(find_card(build, c.name) != nullptr, c.played) << c.name;
    EXPECT_EQ(deck_size(build), 40u) << c.name;
  }
}

// A drafted dual land of the build's colours is played and counts toward the 17 lands,
// known by its rules text, its basic land types or, without either, its colours.
TEST(EvaluateDeckBuilds, DualLandsOfTheBuildsColoursArePlayed) {
  cards::ReviewFactMap facts;
  cards::CardReviewFact barrens;
  barrens.name = "Scoured Barrens";
  barrens.oracle_text = "Scoured Barrens enters tapped.\nWhen Scoured Barrens enters, you gain 1 life.\n"
                        "{T}: Add {W} or {B}.";
  facts[cards::card_name_key(barrens.name)] = barrens;
  struct Case {
    const char* name;
    const char* colors;
    const char* type_line;
    bool fits;
  };
  const Case cases[] = {
      {"Neglected Manor", "WB", "Land", true},                     // colours of its mana abilities, no text
      {"Scoured Barrens", "", "Land", true},                       // its text adds both
      {"Scrubland", "", "Land \u2014 Plains Swamp", true},         // basic land types
      {"Bleeding Woods", "RG", "Land", false},                     // another pair's land
      {"Evolving Wilds", "", "Land", false},                       // adds no colour itself
      {"Abandoned Campground", "WU", "Land", false},               // only one of the build's colours
  };
  for (const Case& c : cases) {
    PoolCards pool;
    add_costed(pool, 100, 'W', 12, 40.0);
    add_costed(pool, 200, 'B', 11, 40.0);
    BuildCard land;
    land.arena_id = 1;
    land.name = c.name;
    land.colors = c.colors;
    land.qty = 2;
    land.land_type_colors = cards::color_set_of(cards::basic_land_colors({}, c.type_line));
    land.is_land = true;
    pool[1] = land;
    const DeckEvaluation evaluation = evaluate_deck_builds(pool, facts);
    const BuildOption& build = evaluation.build_options.at(0);
    ASSERT_EQ(build.colors, "BW") << c.name;
    EXPECT_EQ(find_card(build, c.name) != nullptr, c.fits) << c.name;
    const uint32_t basics = std::accumulate(build.basic_lands.begin(), build.basic_lands.end(), 0u,
                                            [](uint32_t sum, const BasicLand& l) { return sum + l.qty; });
    EXPECT_EQ(basics, c.fits ? 15u : 17u) << c.name;
    EXPECT_EQ(build.land_count, 17u) << c.name;
    EXPECT_EQ(deck_size(build), 40u) << c.name;
  }
}

// A duplicate is worth a warning only when its extra copies lose much: a narrow,
// legendary or costly card, named so the player can act.
TEST(EvaluateDeckBuilds, DuplicateWarningsNameTheCardsThatWeakenInMultiples) {
  PoolCards pool;
  add_costed(pool, 100, 'W', 19, 40.0);
  BuildCard bear = costed(1, "Twin Bear", "W", "{1}{W}", 60.0);
  bear.qty = 2;
  BuildCard legend = costed(2, "Old Legend", "W", "{4}{W}", 60.0);
  legend.qty = 2;
  legend.is_legendary = true;
  pool[1] = bear;
  pool[2] = legend;
  const DeckEvaluation evaluation = evaluate_deck_builds(pool, {});
  const BuildOption& build = evaluation.build_options.at(0);
  ASSERT_EQ(build.spell_count, 23u);
  EXPECT_THAT(warning_texts(build.warnings), ::testing::Contains("Extra copies of Old Legend add less than the first: narrow, "
                                                  "legendary or costly cards weaken in multiples"));
  for (const std::string& warning : warning_texts(build.warnings)) {
    EXPECT_EQ(warning.find("Twin Bear"), std::string::npos) << warning;
  }
}

// A two-part card is cast one half at a time: the curve counts it at its cheaper half,
// and its row in the deck list shows that value.
TEST(EvaluateDeckBuilds, TwoPartCardsCountAtTheirCheaperHalf) {
  struct Case {
    const char* name;
    const char* mana_cost;
    const char* colors;
    std::size_t curve_slot;  // where the five cards of the case land on the curve
    float shown;             // the mana value of their row
    bool top_heavy;
  };
  const Case cases[] = {
      {"Dazzling Theater // Prop Room", "{3}{W} // {2}{W}", "W", 3, 3.0f, false},  // a room
      {"Fire // Ice", "{1}{R} // {1}{U}", "RU", 2, 2.0f, false},                   // a split card
      {"Grown Beast // Its Back", "{5}{R} // ", "R", 5, 6.0f, true},               // a back face is not cast
      {"Plain Big Card", "{4}{R}{R}", "R", 5, 7.0f, true},                         // one part: its mana value
  };
  for (const Case& c : cases) {
    PoolCards pool;
    add_creatures(pool, 100, "", full_curve(), std::vector<double>(23, 30.0));
    for (uint32_t id = 1; id <= 5; ++id) {
      BuildCard card = vanilla(id, std::string(c.name) + " " + std::to_string(id), c.colors, 7.0f, 60.0);
      card.name = c.name;
      card.arena_id = id;
      card.mana_cost = c.mana_cost;
      card.is_creature = false;
      pool[id] = card;
    }
    const DeckEvaluation evaluation = evaluate_deck_builds(pool, {});
    const BuildOption& build = evaluation.build_options.at(0);
    const auto taken = std::ranges::count_if(build.cards, [](const BuildCard& card) { return card.arena_id <= 5; });
    ASSERT_EQ(taken, 5) << c.name;
    for (const BuildCard& card : build.cards) {
      if (card.arena_id <= 5) { EXPECT_EQ(card.cmc, c.shown) << c.name; }
    }
    EXPECT_GE(build.curve[c.curve_slot], 5u) << c.name;
    const bool warned = std::ranges::any_of(
        warning_texts(build.warnings), [](const std::string& warning) { return warning.starts_with("Top-heavy curve"); });
    EXPECT_EQ(warned, c.top_heavy) << c.name;
  }
}

}  // namespace
}  // namespace quor::draft::advisor

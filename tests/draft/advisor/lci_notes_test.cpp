#include "draft/advisor/lci_notes.h"

#include <gtest/gtest.h>

#include "advisor_test_data.h"

namespace quor::draft::advisor {
namespace {

using testing::blue_black_pool;
using testing::lci_ratings;
using testing::red_green_pool;

RankContext lci_context() {
  RankContext context;
  context.set_code = "LCI";
  return context;
}

LciNotes real_notes(uint32_t card, const std::vector<uint32_t>& pool, std::string_view lane,
                    const RankContext& context = lci_context()) {
  return lci_pool_notes(lci_ratings().at(card), pool, lci_ratings(), context, lane);
}

// Expected values worked out apart from this code, from the committed metadata.
TEST(LciNotes, RealCardsAgainstRealPools) {
  struct Case {
    uint32_t card;
    const char* lane;
    double adjustment;
    std::vector<std::string> notes;
  };
  const std::string exile_materials = "; materials must be available to exile, not merely in the deck";
  const Case cases[] = {
      {87188, "UB", 0.9,  // Council of Echoes
       {"LCI descend (4): 18 permanent cards and 3 self-mill sources drafted; tokens do not count as permanent cards, "
        "thresholds are not guaranteed (+0.9)"}},
      {87206, "UB", -0.5,  // Merfolk Cave-Diver
       {"LCI explore: 1 on-color explorers / Map sources drafted (-0.5); Map activations still cost mana"}},
      {87183, "UB", 0.6,  // Braided Net
       {"LCI craft: 6 drafted artifact material sources (+0.6); must exile materials and pay the craft cost"}},
      {87218, "UB", -0.8,  // Sinuous Benthisaur
       {"LCI Caves: 0 Cave lands drafted (-0.8); ordinary lands and Cave-named creatures do not count"}},
      {87249, "UB", 0.8,  // Fanatical Offering
       {"LCI sacrifice / tap fodder: 9 cheap permanents or token sources drafted (+0.8); tokens help these costs, "
        "not descend"}},
      {87198, "UB", 0.0, {}},  // Hurl into History: "discover X" has no number
      {87192, "UB", 0.5,       // The Enigma Jewel
       {"LCI craft: 4/4 nonlands with activated abilities drafted (+0.5)" + exile_materials}},
      {87225, "UB", 0.0,  // Waterlogged Hulk
       {"LCI craft: requires an Island to exile plus the activation cost; assess the final mana base, not just "
        "drafted nonbasic lands"}},
      {87276, "UB", 0.5, {"LCI craft: 10/2 creatures drafted (+0.5)" + exile_materials}},  // Visage of Dread
      {87430, "UB", -0.8,  // Throne of the Grim Captain
       {"LCI craft: 1/4 distinct required creature types (Dinosaur, Merfolk, Pirate, Vampire) drafted (-0.8)" +
        exile_materials}},
      {87425, "UB", 0.0,  // Sunbird Standard, colourless
       {"LCI craft: Sunbird Effigy exiles one or more other permanents you control and/or cards from your graveyard "
        "and pays the {5} activation cost; its power/toughness and mana payoff scale with the colors among the "
        "exiled cards, so versatile permanents and graveyard cards are the materials"}},
      {87328, "RG", 0.8, {"LCI dinosaurs: 7 on-color tribe members drafted (+0.8)"}},  // Armored Kincaller
      {87286, "RG", 0.4, {"LCI pirates: 2 on-color tribe members drafted (+0.4)"}},    // Breeches
      {87317, "RG", 0.5, {"LCI craft: 7/1 Dinosaurs drafted (+0.5)" + exile_materials}},  // Saheeli's Lattice
      {87351, "RG", 0.6,  // Jade Seedstones
       {"LCI craft: 16 drafted creature material sources (+0.6); must exile materials and pay the craft cost"}},
      {87354, "RG", -1.5,  // Kaslem's Stonetree: -0.8 twice, clamped
       {"LCI Caves: 0 Cave lands drafted (-0.8); ordinary lands and Cave-named creatures do not count",
        "LCI craft: 0/1 Cave lands drafted (-0.8)" + exile_materials}},
  };
  for (const Case& c : cases) {
    const auto pool = std::string_view(c.lane) == "UB" ? blue_black_pool() : red_green_pool();
    const LciNotes notes = real_notes(c.card, pool, c.lane);
    EXPECT_NEAR(notes.adjustment, c.adjustment, 1e-9) << c.card;
    EXPECT_EQ(notes.notes, c.notes) << c.card;
  }
}

TEST(LciNotes, DiscoverMeasuresHitsAgainstTheSetsPower) {
  const std::vector<uint32_t> pool = blue_black_pool();
  RankContext context = lci_context();
  for (uint32_t id : pool) context.power_ratings[id].base_score = 30.0 + (id % 7) * 2;
  const uint32_t gnawer = 87259;  // Primordial Gnawer: discover 3

  LciNotes notes = real_notes(gnawer, pool, "UB", context);
  EXPECT_NEAR(notes.adjustment, -0.08, 1e-9);
  EXPECT_EQ(notes.notes, std::vector<std::string>{"LCI discover 3: 16 eligible nonland cards, average canonical Quor "
                                                  "Power 34.8 (-0.1); hit-quality heuristic, not a guaranteed cast"});

  // Repeats count as hits; the tiny positive difference keeps its sign.
  notes = real_notes(gnawer, {87180, 87181, 87182, 87183, 87185, 87230, 87230}, "UB", context);
  EXPECT_EQ(notes.notes.at(0), "LCI discover 3: 4 eligible nonland cards, average canonical Quor Power 35.5 (+0.0); "
                               "hit-quality heuristic, not a guaranteed cast");

  // A set average far below the hits clamps to +0.6.
  RankContext weak_set = context;
  for (uint32_t id = 1; id <= 200; ++id) weak_set.power_ratings[id].base_score = 1.0;
  EXPECT_NEAR(real_notes(gnawer, pool, "UB", weak_set).adjustment, 0.6, 1e-12);

  context.power_ratings.erase(87180);
  notes = real_notes(gnawer, pool, "UB", context);
  EXPECT_EQ(notes.adjustment, 0.0);
  EXPECT_EQ(notes.notes, std::vector<std::string>{"LCI discover 3: canonical intrinsic quality unavailable for 1 of "
                                                  "16 eligible hits; no quality adjustment applied"});

  notes = real_notes(gnawer, {87180, 87181, 87188, 87188, 87194}, "UB", context);
  EXPECT_EQ(notes.notes, std::vector<std::string>{"LCI discover 3: only 2 eligible nonland cards drafted; too early "
                                                  "to assess hit quality"});
}

TEST(LciNotes, GatesAndMixedPools) {
  const std::vector<uint32_t> pool = blue_black_pool();
  const uint32_t council = 87188;  // blue, descend
  const std::string mixed = "LCI support facts incomplete for this mixed pool; no set-mechanic adjustment applied";

  EXPECT_EQ(real_notes(council, {87180, 87181, 87182, 87183}, "UB"), LciNotes{});
  EXPECT_EQ(real_notes(council, {87180, 87181, 87182, 87183, 87185}, "UB").notes.size(), 1u);
  EXPECT_EQ(real_notes(council, pool, "B"), LciNotes{});  // off-colour candidate
  EXPECT_EQ(real_notes(council, pool, ""), LciNotes{});   // empty lane: every coloured card is off-colour

  for (const char* code : {"lci", "Lci", "LCI"}) {
    RankContext context;
    context.set_code = code;
    EXPECT_EQ(real_notes(council, pool, "UB", context).notes.size(), 1u) << code;
  }
  RankContext other_set;
  other_set.set_code = "WOE";
  EXPECT_EQ(real_notes(council, pool, "UB", other_set), LciNotes{});
  other_set.power_ratings[council].base_score = 30;
  EXPECT_EQ(real_notes(council, pool, "UB", other_set).notes.size(), 1u);

  // Cards from another set: off-colour ones are fine; on-colour, colourless or unrated ones mix the pool.
  RatingMap ratings = lci_ratings();
  ratings[900001] = Rating{.mtga_id = 900001, .color = "R"};
  ratings[900002] = Rating{.mtga_id = 900002, .color = "U"};
  ratings[900003] = Rating{.mtga_id = 900003, .color = ""};
  const auto notes_with = [&](uint32_t extra) {
    std::vector<uint32_t> with = pool;
    with.push_back(extra);
    return lci_pool_notes(ratings.at(council), with, ratings, lci_context(), "UB");
  };
  EXPECT_NE(notes_with(900001).notes.at(0), mixed);
  for (uint32_t extra : {900002u, 900003u, 900004u}) {
    EXPECT_EQ(notes_with(extra), (LciNotes{0.0, {mixed}})) << extra;
  }

  // A colourless candidate still gets its notes with an empty lane, counting colourless cards only.
  const LciNotes sunbird = real_notes(87425, {87425, 87425, 87425, 87425, 87425, 87188}, "");
  EXPECT_EQ(sunbird.notes.size(), 1u);
}

// Small tables for what no real card shows.
TEST(LciNotes, FixtureFactsForTheRemainingRules) {
  Meta meta;
  const auto add = [&](uint32_t id, std::string type_line, std::string oracle_text, double mana_value) {
    Fact fact{std::move(type_line), std::move(oracle_text), mana_value, "", ""};
    fact.type_front = lower_front_face(fact.type_line);
    fact.oracle_front = lower_front_face(fact.oracle_text);
    meta.cards[id] = std::move(fact);
  };
  RatingMap ratings;
  for (uint32_t id = 1; id <= 20; ++id) ratings[id] = Rating{.mtga_id = id, .color = "W"};
  add(1, "Creature", "Whenever an artifact you control enters, draw. Tap two untapped artifacts and/or creatures: scry.", 3);
  add(2, "Artifact", "", 1);
  add(3, "Creature", "Create a Treasure token.", 3);
  add(4, "Artifact Creature // Land", "", 4);
  add(5, "Creature \u2014 Dinosaur", "Another Dinosaur you control gets +1/+1.", 4);
  add(6, "Creature \u2014 Dinosaur", "", 5);
  add(7, "Sorcery", "Craft with three lands {2}", 2);
  add(8, "Land // Creature \u2014 Dinosaur", "Mill two cards. // Another dinosaur you control", 0);
  add(9, "Creature \u2014 Human", "Nothing. // Whenever an artifact you control enters, gain 1.", 2);
  add(10, "Creature \u2014 Dinosaur", "", 6);

  const RankContext context = lci_context();
  const auto notes = [&](uint32_t card, std::vector<uint32_t> pool) {
    return lci_pool_notes(meta, ratings.at(card), pool, ratings, context, "W");
  };

  // Artifacts and fodder together: +1.0 and +0.8 clamp to +1.5, notes keep their own figures.
  LciNotes both = notes(1, {2, 3, 4, 2, 7});
  EXPECT_EQ(both.adjustment, 1.5);
  EXPECT_EQ(both.notes, (std::vector<std::string>{
                            "LCI artifacts: 4 on-color artifact sources drafted; support heuristic +1.0",
                            "LCI sacrifice / tap fodder: 3 cheap permanents or token sources drafted (+0.8); tokens "
                            "help these costs, not descend"}));
  EXPECT_EQ(notes(1, {2, 7, 7, 7, 7}).notes.at(0),
            "LCI artifacts: 1 on-color artifact sources drafted; support heuristic -0.5");

  // Three tribe members: 0.2 x 3 prints as +0.6; a back-face type line never counts.
  EXPECT_EQ(notes(5, {5, 6, 10, 8, 8}).notes,
            std::vector<std::string>{"LCI dinosaurs: 3 on-color tribe members drafted (+0.6)"});
  EXPECT_EQ(notes(5, {5, 7, 7, 8, 8}).notes,
            std::vector<std::string>{"LCI dinosaurs: 1 on-color tribe members drafted (-0.3)"});

  // Rules text after " // " triggers nothing.
  EXPECT_EQ(notes(9, {2, 2, 2, 2, 2}), LciNotes{});
  EXPECT_EQ(notes(8, {2, 2, 2, 2, 2}), LciNotes{});

  EXPECT_EQ(notes(7, {2, 2, 2, 2, 2}).notes,
            std::vector<std::string>{"LCI craft: unrecognized craft requirement; exile the printed materials and pay "
                                     "the activation cost, no drafted-support estimate"});

  // A discover average a hair below the set's prints as -0.0.
  add(11, "Sorcery", "Discover 5.", 5);
  RankContext powered = context;
  for (uint32_t id : {2u, 3u, 4u}) powered.power_ratings[id].base_score = 40.0;
  powered.power_ratings[99].base_score = 40.4;
  const LciNotes tiny = lci_pool_notes(meta, ratings.at(11), {2, 3, 4, 2, 3}, ratings, powered, "W");
  EXPECT_LT(tiny.adjustment, 0.0);
  EXPECT_NE(tiny.notes.at(0).find("average canonical Quor Power 40.0 (-0.0)"), std::string::npos) << tiny.notes.at(0);
}

}  // namespace
}  // namespace quor::draft::advisor

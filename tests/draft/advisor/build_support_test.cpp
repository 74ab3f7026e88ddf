/*
 * Checks the helpers that deck building and the advisor's lists rest on: land lines and mana
 * sources, selections from a card pool, lane signals, id lists, rating notes and build options.
 * Each test calls its functions directly and compares whole results, so order, repeats and zero
 * entries are part of what is checked where ElementsAre is used. The pools come from lci_pool,
 * which takes card names with an optional copy count, and lci_facts supplies the card facts that
 * the land functions read. No state passes from one test to another.
 */
#include "draft/advisor/build_support.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lci_pool_fixture.h"
#include "util/json_write.h"

namespace quor::draft::advisor {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using testing::lci_facts;
using testing::lci_pool;

// Letters and counts pair up by position. A zero count still gives a line, a missing count reads
// as 0, and the letter X, which names no colour, falls to Plains rather than being dropped.
TEST(BasicLandLines, NamesByLetterWithMissingCountsZero) {
  struct Case {
    std::string letters;
    std::vector<uint32_t> counts;
    std::vector<BasicLand> lines;
  };
  const Case cases[] = {
      {"WUBRG", {1, 2, 3, 4, 5}, {{"Plains", 1}, {"Island", 2}, {"Swamp", 3}, {"Mountain", 4}, {"Forest", 5}}},
      {"UW", {0, 14}, {{"Island", 0}, {"Plains", 14}}},
      {"XB", {2, 3}, {{"Plains", 2}, {"Swamp", 3}}},
      {"BG", {7}, {{"Swamp", 7}, {"Forest", 0}}},  // too few counts
      {"R", {6, 9}, {{"Mountain", 6}}},            // extra counts ignored
      {"", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(basic_land_lines(c.letters, c.counts), c.lines) << c.letters;
}

TEST(ColorDemandAndSources, PerLetter) {
  // A letter with no demand weighs 1 instead of 0, and G is ignored because it was not asked for,
  // so B, U and W give 1, 4 and 1.
  EXPECT_THAT(color_demand_weights("BUW", {{'U', 4}, {'G', 9}}), ElementsAre(1, 4, 1));
  // Sources are counted by copies: U gets 2 + 1 = 3, W gets 2 + 1 + 3 = 6 and B gets 1 from the
  // Cave alone. The four spell copies must not show up in any of them.
  PoolCards pool = lci_pool({{"Restless Anchorage", 2}, {"Captivating Cave"}, {"Hidden Courtyard", 3},
                             {"Cosmium Blast", 4}});
  std::vector<BuildCard> cards;
  for (const auto& [id, card] : pool) cards.push_back(card);
  // Anchorage adds W or U, the Cave any colour, the Courtyard W; a spell adds nothing.
  EXPECT_THAT(color_land_sources("UWB", cards, lci_facts()), ElementsAre(3, 6, 1));
}

TEST(PoolLettersAndFixing, SkipWhatIsNotAnUpperCaseColour) {
  PoolCards pool;
  // The lower-case w, the slash and the space are all skipped, which leaves U and B.
  pool[1] = BuildCard{.arena_id = 1, .name = "Odd", .colors = "w/U B", .qty = 2};
  pool[2] = BuildCard{.arena_id = 2, .name = "Plain", .colors = "", .qty = 1};
  EXPECT_EQ(pool_color_letters(pool), "UB");

  PoolCards lands = lci_pool({{"Restless Anchorage", 2}, {"Sunken Citadel"}, {"Cosmium Blast", 3}});
  EXPECT_EQ(pool_fixing_count(lands, lci_facts()), 2u);
  // Without facts the same lands count as no fixing, so the answer comes from the fact map and not
  // from the land cards alone.
  EXPECT_EQ(pool_fixing_count(lands, {}), 0u);
}

TEST(PoolSelections, PlayablesFittingLandsAndUnusedCopies) {
  PoolCards pool = lci_pool({{"Restless Anchorage"}, {"Restless Prairie"}, {"Captivating Cave", 2},
                             {"Hidden Courtyard"}, {"Cosmium Blast", 3}, {"Didact Echo"}, {"Uchbenbak, the Great Mistake"},
                             {"Compass Gnome"}});
  // Puts name and copy count in one string, so a single comparison catches a wrong card as well as
  // a wrong quantity.
  auto names = [](const std::vector<BuildCard>& cards) {
    std::vector<std::string> out;
    for (const BuildCard& card : cards) out.push_back(card.name + " x" + std::to_string(card.qty));
    return out;
  };
  // Lands are left out, while the colourless Compass Gnome fits any pair of colours.
  EXPECT_THAT(names(playables_within_colors(pool, "UW")),
              UnorderedElementsAre("Cosmium Blast x3", "Didact Echo x1", "Compass Gnome x1"));
  // A fitting land must add both colours: the Cave adds any colour, but the Courtyard adds only W
  // and stays out.
  EXPECT_THAT(names(fitting_nonbasic_lands(pool, "UW", lci_facts())),
              UnorderedElementsAre("Restless Anchorage x1", "Captivating Cave x2"));
  // For a single colour no nonbasic land is taken, not even the Courtyard, which adds exactly that
  // colour.
  EXPECT_THAT(names(fitting_nonbasic_lands(pool, "W", lci_facts())), ::testing::IsEmpty());
  // The map gives copies already used by card id. One of three Cosmium Blasts leaves 2, a fully
  // used card disappears, and a use of 0 leaves the card whole. The unused lands are not listed.
  EXPECT_THAT(names(unused_copies(pool, {{87138, 1}, {87190, 1}, {87434, 0}})),
              UnorderedElementsAre("Cosmium Blast x2", "Uchbenbak, the Great Mistake x1", "Compass Gnome x1"));

  // Wastes is refused even when the build has all five colours.
  BuildCard wastes{.arena_id = 9, .name = "Wastes", .qty = 1, .is_land = true};
  EXPECT_FALSE(is_fitting_nonbasic_land(wastes, "WUBRG", lci_facts()));
}

TEST(OpenLaneEvidence, StrengthNotePluralAndTheFirstTwo) {
  // The input holds strength and card count by colour, and the entries keep both next to the
  // letter. Nothing is filtered here: the text function below makes the selection.
  std::vector<LaneEvidenceEntry> entries =
      lane_evidence_entries({{'R', {2.0, 3}}, {'U', {1.99, 1}}, {'W', {5.0, 4}}});
  ASSERT_THAT(entries, ElementsAre(LaneEvidenceEntry{2.0, 'R', 3}, LaneEvidenceEntry{1.99, 'U', 1},
                                   LaneEvidenceEntry{5.0, 'W', 4}));
  // A strength of 2.0 already earns the stronger title, while 1.99 does not. Only the first two
  // entries are worded, in the order given, so W is dropped although its 5.0 is the highest.
  EXPECT_THAT(open_lane_evidence_text(entries),
              ElementsAre(DraftSignal{"R", "Open-lane evidence", "3 above-rate R cards seen late in pack 1."},
                          DraftSignal{"U", "Possible signal", "1 above-rate U card seen late in pack 1."}));
  EXPECT_TRUE(open_lane_evidence_text({}).empty());
}

TEST(SharedSynergyTags, KeepsTagsOfMoreThanOneCard) {
  EXPECT_THAT(shared_synergy_tags({{"landfall synergy", 2}, {"amass synergy", 1}, {"storied synergy", 5}}),
              UnorderedElementsAre(SynergyTagCount{"landfall synergy", 2}, SynergyTagCount{"storied synergy", 5}));
}

TEST(CollectedLists, PoolPackAndSeenPacksInOrder) {
  std::vector<uint32_t> pool = {1, 2};
  std::vector<uint32_t> pack = {3, 1};
  std::vector<SeenPack> seen = {{.cards = {4, 5}}, {.cards = {5, 6}}};
  // Repeats are dropped at their later places: the pack's 1 and the second 5 go, and the rest keep
  // first-seen order.
  EXPECT_THAT(draft_card_ids_with_pack(pool, pack, seen), ElementsAre(1, 2, 3, 4, 5, 6));
  // Ids far apart, as a damaged line may give them.
  EXPECT_THAT(draft_card_ids_with_pack(std::vector<uint32_t>{4000000000u, 7}, std::vector<uint32_t>{7, 0},
                                       std::vector<SeenPack>{{.cards = {0, 4000000000u, 9}}}),
              ElementsAre(4000000000u, 7, 0, 9));
  EXPECT_THAT(draft_card_ids_with_pack({}, {}, {}), ElementsAre());
  // Unlike the list with a pack, this one keeps repeats, so 5 appears once for each pack that
  // showed it.
  EXPECT_THAT(draft_card_ids(pool, seen), ElementsAre(1, 2, 4, 5, 5, 6));
  EXPECT_THAT(seen_card_ids(seen), ElementsAre(4, 5, 5, 6));
  RatingMap ratings = {{4, Rating{.mtga_id = 4, .color = "W"}}, {6, Rating{.mtga_id = 6, .color = "UB"}}};
  // Id 5 has no rating and is skipped without leaving an empty colour.
  EXPECT_THAT(seen_card_colors(seen, ratings), ElementsAre("W", "UB"));
  EXPECT_THAT(ids_missing_from_catalog(std::vector<uint32_t>{4, 7, 4, 8}, {{4, 30.0}}), ElementsAre(7, 8));
  // Repeats among the missing ids are kept as well, so a caller that wants distinct ids must
  // remove them.
  EXPECT_THAT(ids_missing_from_catalog(std::vector<uint32_t>{4, 4}, {}), ElementsAre(4, 4));
}

TEST(SourceLabels, ProxyMarkOnlyForObservedProxies) {
  PowerRatings power = {
      {1, {.source = "17Lands", .observed = true}},
      {2, {.source = "17Lands other set", .proxy = true, .observed = true}},
      {3, {.source = "Expert", .proxy = true, .observed = false}},
  };
  // Labels follow the order of the pack, and id 9, which has no rating, adds none.
  EXPECT_THAT(pack_source_labels(std::vector<uint32_t>{3, 9, 2, 1}, power),
              ElementsAre("Expert", "17Lands other set (proxy)", "17Lands"));
  EXPECT_THAT(source_observations({{1, {.source = "A", .proxy = true}}}), ElementsAre(SourceObservation{"A", true}));
}

TEST(UniqueRatingsByName, LowestIdPerExactName) {
  // The ids ascend here, so 200 meets a name already held by 100, while the lower-case spelling
  // counts as another name.
  std::vector<Rating> in_order = {{.mtga_id = 100, .name = "Get Lost"},
                                  {.mtga_id = 150, .name = "get lost"},
                                  {.mtga_id = 200, .name = "Get Lost"}};
  RatingMap unique = unique_ratings_by_name(in_order);
  EXPECT_EQ(unique.size(), 2u);
  EXPECT_TRUE(unique.contains(100));
  EXPECT_TRUE(unique.contains(150));
  EXPECT_FALSE(unique.contains(200));
}

TEST(JoinPowerWithEvidence, NotesJoinedAndMissingNotesEmpty) {
  // The scores decide which ids are in the result; id 2 has no note and gets empty strings and
  // false flags.
  PowerRatings joined = join_power_with_evidence({{1, 41.5}, {2, 12.0}}, {{1, {"17Lands", "A-", true, true}}});
  EXPECT_EQ(joined.at(1), (PowerRatingEntry{"17Lands", "A-", 41.5, true, true}));
  EXPECT_EQ(joined.at(2), (PowerRatingEntry{"", "", 12.0, false, false}));
}

// The written text keeps the order source, grade, proxy, observed, whereas the JSON value dumps
// its keys alphabetically. The two strings therefore differ although they hold the same data.
TEST(RatingSourceNoteJson, BothForms) {
  RatingSourceNote note{"Quor \"Power\"", "B", true, false};
  std::string text;
  power::write_rating_source_note(note, text);
  EXPECT_EQ(text, R"({"source":"Quor \"Power\"","grade":"B","proxy":true,"observed":false})");
  EXPECT_EQ(util::json::dump_compact(power::rating_source_note_to_value(note)),
            R"({"grade":"B","observed":false,"proxy":true,"source":"Quor \"Power\""})");
}

TEST(BuildOptionsFromCandidates, FirstNWithSeventeenLands) {
  std::vector<BuildCandidate> candidates(3);
  candidates[0].colors = "UW";
  candidates[0].build_score = 99.0;
  candidates[0].spell_count = 23;
  candidates[0].power_average = 31.5;
  // Twenty land copies against an expected land count of 17 show that the number is fixed and not
  // counted from the cards.
  candidates[0].cards = {BuildCard{.arena_id = 1, .name = "Land", .qty = 20, .is_land = true}};
  candidates[1].colors = "B";
  std::vector<BuildOption> options = build_options_from_candidates(candidates, 2, 61);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].colors, "UW");
  EXPECT_EQ(options[0].land_count, 17u);
  EXPECT_EQ(options[0].confidence, 61);
  EXPECT_EQ(options[0].spell_count, 23u);
  EXPECT_EQ(options[0].power_average, 31.5);
  EXPECT_EQ(options[1].colors, "B");
  // Asking for more options than there are candidates gives all three without padding.
  EXPECT_EQ(build_options_from_candidates(candidates, 9, 61).size(), 3u);
}

}  // namespace
}  // namespace quor::draft::advisor

/*
 * Checks how a list of card ids becomes a rating catalog and which source rates each card. HOB and
 * FRA are answered from a reviewed bundle, LCI from static facts scored with the methodology, and
 * other set codes from win-rate points where an entry has them; a card without a rating stands at
 * the neutral 28. The memo tests replay a sequence of requests on one memo and compare each result
 * with a fresh call, so their steps depend on order. Further tests cover the shown power scale and
 * the reading of bundles, with failures reached by passing altered bundles to the detail
 * functions.
 */
#include "draft/power/power_ratings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "draft/power/intrinsic_scorer.h"
#include "draft/power/v2_bundle.h"

namespace quor::draft::power {
namespace {

using nlohmann::json;

// Lets a test compare the complete set of member names, so that an extra member fails it just as a
// missing one does.
std::set<std::string> keys_of(const json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// Capital hex digits do not pass, so the digest also has to be in lower case.
bool is_hex_digest(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(PowerRatingsForSet, HobUsesTheReviewedBundleWhateverTheCaseAndFormat) {
  const auto& bundle = load_hob_v2_bundle();
  ASSERT_TRUE(bundle) << bundle.error();
  const V2Card& first = bundle->cards.front();
  const uint32_t id = first.arena_ids.front();
  // The first id is repeated and 1 is an id that the bundle does not list; the catalog has to hold
  // two entries, not three.
  const std::vector<uint32_t> ids = {id, 1, id};

  const auto catalog = power_ratings_for_set("hob", "PremierDraft", ids, {});
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(catalog->set, "hob");
  // The bundle's format replaces the requested PremierDraft, while the set above keeps the
  // spelling of the request.
  EXPECT_EQ(catalog->format, "Limited");
  // The revision is the bundle's own and does not depend on the requested cards; the empty request
  // below gets the same one.
  EXPECT_EQ(catalog->catalog_revision, bundle->revision);
  EXPECT_EQ(catalog->intrinsic.size(), 2u);

  const std::string label = "Quor Power v2 Limited (" + bundle->revision + ")";
  EXPECT_EQ(catalog->intrinsic.at(id), first.intrinsic_power);
  EXPECT_EQ(catalog->evidence.at(id), (RatingSourceNote{label, first.grade, false, first.observed}));
  const json expected_raw = {{"source", label},
                             {"methodology_version", bundle->methodology_version},
                             {"base_score", first.intrinsic_power},
                             {"grade", first.grade},
                             {"confidence", first.confidence},
                             {"floor", first.floor},
                             {"ceiling", first.ceiling},
                             {"evidence_weight", first.evidence_weight},
                             {"proxy", false},
                             {"observed", first.observed}};
  EXPECT_EQ(catalog->raw_evidence.at(id), expected_raw);

  // An id that no HOB card lists.
  EXPECT_EQ(catalog->intrinsic.at(1), 28.0);
  // Scale and basis are spelled out here because the basis differs from the default that the
  // shorter note above relies on.
  EXPECT_EQ(catalog->evidence.at(1),
            (RatingSourceNote{"Quor Power v2 provisional neutral; Arena identity unavailable", "C", false, false,
                              RatingScale::power, RatingBasis::neutral_prior}));
  EXPECT_EQ(catalog->raw_evidence.at(1),
            (json{{"status", "provisional"},
                  {"limitation", "card is not mapped into the reviewed Quor v2 Arena-id catalog"},
                  {"base_score", 28.0}}));

  // A request without cards still succeeds and names its revision, with empty tables.
  const auto empty = power_ratings_for_set("HOB", "Sealed", {}, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->catalog_revision, bundle->revision);
  EXPECT_TRUE(empty->intrinsic.empty() && empty->raw_evidence.empty() && empty->evidence.empty());
}

TEST(PowerRatingsForSet, FraCardsHaveNoArenaIdentity) {
  const auto& bundle = load_fra_v2_bundle();
  ASSERT_TRUE(bundle) << bundle.error();
  // The last id lies in the range that HOB cards use, so a FRA request must not pick up a rating
  // from the other bundle.
  const std::vector<uint32_t> ids = {106225, 106525, 103368};
  const auto catalog = power_ratings_for_set("FRA", "PremierDraft", ids, {});
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(catalog->catalog_revision, bundle->revision);
  for (uint32_t id : ids) {
    EXPECT_EQ(catalog->evidence.at(id).source, "Quor Power v2 provisional neutral; Arena identity unavailable");
    EXPECT_EQ(catalog->intrinsic.at(id), 28.0);
  }
}

// A set without static facts or a reviewed bundle: every card whose rating-source entry is
// on the win-rate points scale is ranked on it, observed or not; any other card (an entry
// that is a Power prior itself, or none) gets the neutral prior.
TEST(PowerRatingsForSet, OtherSetCodesTakeWinRatePointEntriesElseTheNeutralPrior) {
  // One id for each case: observed points, no entry at all, an entry that is a Power prior itself,
  // and points that were not observed.
  const std::vector<uint32_t> ids = {87131, 103368, 92055, 92056};
  RatingSourceEntries observations;
  // Points are centred on 52 and may pass 55: they stay as they are.
  observations[87131] = {"17Lands LCI PremierDraft snapshot", "A+", 61.5, true, true, RatingScale::win_rate_points};
  observations[92055] = {"Quor Power provisional static-facts prior", "C", 28.0, false, false};
  const std::string average = "17Lands DSK PremierDraft snapshot (cached): no win rate for this card yet, so it "
                              "stands at the set's average rare";
  observations[92056] = {average, "B?", 52.8, false, false, RatingScale::win_rate_points};
  // HOBB, HO and LC resemble the codes that have their own data, so a prefix match would show up
  // here. The empty code takes the same path as an unknown one.
  for (const char* set : {"HOBB", "HO", "XYZ", "", "LC", "DSK"}) {
    const auto catalog = power_ratings_for_set(set, "QuickDraft", ids, observations);
    ASSERT_TRUE(catalog) << set;
    EXPECT_EQ(catalog->format, "QuickDraft");

    EXPECT_EQ(catalog->intrinsic.at(87131), 61.5) << set;
    EXPECT_EQ(catalog->evidence.at(87131), (RatingSourceNote{"17Lands LCI PremierDraft snapshot", "A+", true, true,
                                                             RatingScale::win_rate_points}));
    // A reference into the evidence held by the catalog, valid while the catalog of this iteration
    // lives.
    const json& observed = *catalog->raw_evidence.at(87131);
    EXPECT_EQ(observed["status"], "observed");
    EXPECT_EQ(observed["source"], "17Lands LCI PremierDraft snapshot");
    EXPECT_EQ(observed["base_score"], 61.5);
    EXPECT_EQ(observed["observed"], true);
    EXPECT_EQ(observed["proxy"], true);
    // The nested observation repeats the source and the flags, not the figure or the grade.
    EXPECT_EQ(observed["observation"],
              (json{{"source", "17Lands LCI PremierDraft snapshot"}, {"proxy", true}, {"observed", true}}));

    // The snapshot's average for a card without a win rate: on the same scale, provisional.
    EXPECT_EQ(catalog->intrinsic.at(92056), 52.8) << set;
    EXPECT_EQ(catalog->evidence.at(92056),
              (RatingSourceNote{average, "B?", false, false, RatingScale::win_rate_points}));
    EXPECT_EQ(catalog->raw_evidence.at(92056)["status"], "provisional");
    EXPECT_EQ(catalog->raw_evidence.at(92056)["limitation"],
              "static facts unavailable for this set; rating-source estimate used");

    // No entry, or one that is a Power prior itself: the neutral prior.
    const std::string label = "Quor provisional neutral prior; static facts unavailable";
    // Builds the entries that the finished catalog amounts to: points entries as they came, and
    // the neutral prior in place of the others. Their digest has to be the catalog's revision,
    // which ties this path to the plain table.
    RatingSourceEntries expected_entries{{87131, observations[87131]}, {92056, observations[92056]}};
    for (uint32_t id : {103368u, 92055u}) {
      EXPECT_EQ(catalog->intrinsic.at(id), 28.0) << set;
      EXPECT_EQ(catalog->evidence.at(id),
                (RatingSourceNote{label, "C", false, false, RatingScale::power, RatingBasis::neutral_prior}));
      // The neutral entry carries its own label and not the source of the entry it replaces; for
      // 92055 that entry shows up again under the observation.
      expected_entries[id] = {label, "C", 28.0, false, false, RatingScale::power, RatingBasis::neutral_prior};
    }
    EXPECT_EQ(catalog->catalog_revision,
              native_power_rating_table(set, "QuickDraft", expected_entries).catalog_revision);
    const json& raw = *catalog->raw_evidence.at(92055);
    EXPECT_EQ(raw["status"], "provisional");
    EXPECT_EQ(raw["limitation"], "static facts unavailable for this set; neutral Quor prior");
    EXPECT_EQ(raw["source"], label);
    EXPECT_EQ(raw["observation"]["observed"], false);
    // Null for the card that had no entry, whereas 92055 above keeps the flags of the entry that
    // was set aside.
    EXPECT_TRUE(catalog->raw_evidence.at(103368)["observation"].is_null());
    // Pins the full list of members, so adding one to the evidence means changing this test as
    // well.
    EXPECT_EQ(keys_of(raw), (std::set<std::string>{"base_score", "grade", "limitation", "observation", "observed",
                                                   "proxy", "source", "status"}));
  }
}

// The memo of the evidence of cards without facts gives the catalog the memo-less call
// gives, pick after pick: growing requests, a card whose observation changes (points to a
// new figure, to a Power prior, to none) and one that was not observed before.
TEST(PowerRatingsForSet, TheUnratedEvidenceMemoGivesTheSameCatalogs) {
  // This entry and the next share source and flags and differ in grade and figure, so a memo that
  // compared sources alone would hand out old values.
  const RatingSourceEntry points{"17Lands DSK PremierDraft snapshot", "B", 54.5, false, true, RatingScale::win_rate_points};
  const RatingSourceEntry moved{"17Lands DSK PremierDraft snapshot", "A", 57.0, false, true, RatingScale::win_rate_points};
  const RatingSourceEntry prior{"Quor Power provisional static-facts prior", "C", 28.0, false, false};
  struct Pick {
    const char* what;
    std::vector<uint32_t> ids;
    RatingSourceEntries observations;
  };
  // Each pick meets the memo as the picks before it left it. Card 1 goes from points to the same
  // points twice, then to a new figure, then to no entry; card 3 starts without an entry and later
  // gets a Power prior; card 4 gets points and then loses them.
  const std::vector<Pick> picks = {
      {"first pick", {1, 2, 3}, {{1, points}, {2, prior}}},
      {"the same cards again", {1, 2, 3}, {{1, points}, {2, prior}}},
      {"more cards, repeats kept", {1, 2, 3, 4, 1}, {{1, points}, {2, prior}, {4, points}}},
      {"new figures", {1, 2, 3, 4}, {{1, moved}, {2, points}, {3, prior}}},
      {"no observations", {1, 2, 3, 4}, {}},
  };
  // Lives across the whole loop; a memo made inside it would start empty each time and test
  // nothing.
  UnratedEvidenceMemo memo;
  for (const Pick& pick : picks) {
    const auto kept = power_ratings_for_set("DSK", "PremierDraft", pick.ids, pick.observations, &memo);
    // The same call without the memo gives the reference result.
    const auto fresh = power_ratings_for_set("DSK", "PremierDraft", pick.ids, pick.observations);
    ASSERT_TRUE(kept && fresh) << pick.what;
    EXPECT_EQ(*kept, *fresh) << pick.what;
  }
}

// The kept catalog is handed out again while the set, the format, the cards (in any order,
// repeats aside) and each card's observation stay those it was made of, and joined by cards
// added when nothing else changed; anything else makes it anew. Whatever it hands out is
// the catalog a fresh call makes of the cards in ascending order.
TEST(PowerCatalogMemo, KeepsTheCatalogUntilItsInputsChange) {
  const RatingSourceEntry points{"17Lands DSK PremierDraft snapshot", "B", 54.5, false, true, RatingScale::win_rate_points};
  const RatingSourceEntry moved{"17Lands DSK PremierDraft snapshot", "A", 57.0, false, true, RatingScale::win_rate_points};
  // What the memo's two counters must show for a request: neither moves when the catalog is kept,
  // and one of them moves by one otherwise.
  enum class Outcome { kept, extended, made };
  const auto& hob = load_hob_v2_bundle();
  ASSERT_TRUE(hob) << hob.error();
  // An id that the bundle really rates, so the HOB requests mix a rated card with unlisted ones.
  const uint32_t hob_card = hob->cards.front().arena_ids.front();
  struct Request {
    const char* what;
    std::string set;
    std::vector<uint32_t> ids;
    RatingSourceEntries observations;
    Outcome outcome;
  };
  // Each row is judged against the catalog left by the row before, so the rows cannot be
  // reordered. After cards 1, 2 and 3, the ids 4 and 0 come while card 1 keeps its observation, so
  // the catalog is extended. Asking later for fewer cards makes a new one, even where that smaller
  // catalog existed before. The entry for card 9 changes nothing because 9 is not requested. In
  // the last row a card is added to a bundle's set, and that counts as made, not extended.
  const std::vector<Request> requests = {
      {"first request", "DSK", {3, 1, 2}, {{1, points}}, Outcome::made},
      {"same cards, other order, repeats", "DSK", {1, 2, 3, 1}, {{1, points}}, Outcome::kept},
      {"an entry of another card changes nothing", "DSK", {1, 2, 3}, {{1, points}, {9, moved}}, Outcome::kept},
      {"cards come", "DSK", {1, 2, 3, 4, 0}, {{1, points}, {4, moved}}, Outcome::extended},
      {"more cards come", "DSK", {1, 2, 3, 4, 0, 5}, {{1, points}, {4, moved}}, Outcome::extended},
      {"the extended catalog handed out again", "DSK", {5, 4, 3, 2, 1, 0}, {{1, points}, {4, moved}}, Outcome::kept},
      {"the observation of a card that came changes", "DSK", {0, 1, 2, 3, 4, 5}, {{1, points}, {4, points}},
       Outcome::made},
      {"cards go back to those that came first", "DSK", {1, 2, 3, 4, 0}, {{1, points}, {4, moved}}, Outcome::made},
      {"an observation changes", "DSK", {1, 2, 3, 4, 0}, {{1, moved}, {4, moved}}, Outcome::made},
      {"an observation goes", "DSK", {1, 2, 3, 4, 0}, {{4, moved}}, Outcome::made},
      {"an observation comes", "DSK", {0, 1, 2, 3, 4}, {{2, points}, {4, moved}}, Outcome::made},
      {"a card goes", "DSK", {1, 2, 4}, {{2, points}, {4, moved}}, Outcome::made},
      {"another set", "BLB", {1, 2, 4}, {{2, points}}, Outcome::made},
      {"unchanged again", "BLB", {4, 2, 1}, {{2, points}}, Outcome::kept},
      {"a bundle's set", "HOB", {hob_card, 1}, {}, Outcome::made},
      {"a bundle's set is made whole", "HOB", {hob_card, 1, 2}, {}, Outcome::made},
  };
  PowerCatalogMemo memo;
  for (const Request& request : requests) {
    // The counters run on over the whole sequence, so each row looks at the difference.
    const uint64_t made_before = memo.made;
    const uint64_t extended_before = memo.extended;
    const auto kept = memo.get(request.set, "PremierDraft", request.ids, request.observations);
    std::vector<uint32_t> ascending = request.ids;
    // std::unique drops only neighbouring repeats, so the sort has to come first: {1, 2, 3, 1}
    // becomes {1, 1, 2, 3} and then {1, 2, 3}.
    std::ranges::sort(ascending);
    ascending.erase(std::unique(ascending.begin(), ascending.end()), ascending.end());
    const auto fresh = power_ratings_for_set(request.set, "PremierDraft", ascending, request.observations);
    ASSERT_TRUE(kept && fresh) << request.what;
    // The memo's result wraps a handle to a catalog, hence two dereferences on this side and one
    // on the other.
    EXPECT_EQ(**kept, *fresh) << request.what;
    // An extension must not count as made as well, and a kept catalog must leave both counters
    // alone.
    EXPECT_EQ(memo.made - made_before, request.outcome == Outcome::made ? 1u : 0u) << request.what;
    EXPECT_EQ(memo.extended - extended_before, request.outcome == Outcome::extended ? 1u : 0u) << request.what;
  }
  // The request below repeats the last row exactly and would be kept otherwise, so a new catalog
  // shows that clearing worked.
  memo.clear();
  // Read after the clearing, so the check holds whether or not that resets the counter.
  const uint64_t made_before = memo.made;
  ASSERT_TRUE(memo.get("HOB", "PremierDraft", std::vector<uint32_t>{hob_card, 1, 2}, {}));
  EXPECT_EQ(memo.made, made_before + 1);
}

// A catalog handed out stays as it was when the memo joins cards to its own.
TEST(PowerCatalogMemo, ACatalogHandedOutNeverChanges) {
  PowerCatalogMemo memo;
  const auto first = memo.get("DSK", "PremierDraft", std::vector<uint32_t>{1, 2}, {});
  ASSERT_TRUE(first);
  // A copy by value, taken before the second request. Comparing two handles to one catalog would
  // not notice a change made in place.
  const PowerCatalog before = **first;
  const auto second = memo.get("DSK", "PremierDraft", std::vector<uint32_t>{1, 2, 3}, {});
  ASSERT_TRUE(second);
  EXPECT_EQ(**first, before);
  EXPECT_EQ((*second)->intrinsic.size(), 3u);
  // The revision covers the cards, so the catalog that gained card 3 needs another one.
  EXPECT_NE((*second)->catalog_revision, before.catalog_revision);
}

// The scale and the neutral prior are fields of an entry: rewording a source, or naming a
// snapshot in a source on the Power scale, changes nothing that is ranked or shown.
TEST(WinRatePoints, TheScaleIsAFieldNotAWording) {
  // The three originals are one entry on the points scale, one on the Power scale, and one on the
  // Power scale whose basis marks it as the neutral prior.
  const RatingSourceEntry on_points{.source = "17Lands DSK PremierDraft snapshot (cached)",
                                    .grade = "B",
                                    .base_score = 52.0,
                                    .observed = true,
                                    .scale = RatingScale::win_rate_points};
  const RatingSourceEntry on_power{.source = "Quor Power v2 Limited (abc)", .grade = "B", .base_score = 52.0};
  RatingSourceEntry neutral{.source = "Quor provisional neutral prior; static facts unavailable", .grade = "C",
                            .base_score = 28.0};
  neutral.basis = RatingBasis::neutral_prior;
  // Among the wordings are the empty string, non-ASCII text, a snapshot name and the exact neutral
  // label, each of which is tried on entries that it does not fit.
  const std::string rewordings[] = {"", "Win rates of DSK", "17Lands DSK PremierDraft snapshot",
                                    "17Lands LCI PremierDraft archive (Nov\u2013Dec 2023)",
                                    "Quor provisional neutral prior; static facts unavailable", "\u00e9chantillon"};
  for (const RatingSourceEntry& original : {on_points, on_power, neutral}) {
    for (const std::string& wording : rewordings) {
      // The source is the one field that changes, so any difference in the results below comes
      // from its wording.
      RatingSourceEntry reworded = original;
      reworded.source = wording;
      EXPECT_EQ(on_win_rate_points(reworded), on_win_rate_points(original)) << original.source << " as " << wording;
      EXPECT_EQ(shown_power(reworded), shown_power(original)) << original.source << " as " << wording;
      EXPECT_EQ(is_neutral_prior(note_of(reworded)), is_neutral_prior(note_of(original)))
          << original.source << " as " << wording;
    }
  }
  // The loop compares answers with each other and would pass if they were all alike, so these
  // lines fix what the answers are.
  EXPECT_TRUE(on_win_rate_points(on_points));
  EXPECT_FALSE(on_win_rate_points(on_power));
  // 52 lies 13.5 above the point that shows 1, and each point is worth 2.7, so 1 + 13.5 * 2.7 =
  // 37.45.
  EXPECT_NEAR(shown_power(on_points), 37.45, 1e-9);
  EXPECT_EQ(shown_power(on_power), 52.0);
  EXPECT_TRUE(is_neutral_prior(note_of(neutral)));
  EXPECT_FALSE(is_neutral_prior(note_of(on_power)));
}

// One linear mapping: 13.5 points below the mean shows 1, 6.5 above it 55, and the power
// tiers begin about where the percentile grades C+, B+ and A begin in real sets.
TEST(WinRatePoints, PowerOfPointsIsOneLinearMapping) {
  // The slope is (55 - 1) / (58.5 - 38.5) = 2.7. So 48 gives 1 + 9.5 * 2.7 = 26.65, and 68.5 gives
  // 1 + 30 * 2.7 = 82: the mapping itself does not stop at 55, the limit is applied when a power
  // is shown.
  const std::pair<double, double> points[] = {{38.5, 1.0}, {58.5, 55.0}, {52.0, 37.45}, {48.0, 26.65}, {68.5, 82.0}};
  for (const auto& [base, power] : points) EXPECT_NEAR(power_of_win_rate_points(base), power, 1e-9) << base;
}

// What every view shows: a points entry its mapped points held to 1-55, any other entry
// (static facts, a rating bundle) its base as it stands; every shown power is held to 1-55.
TEST(WinRatePoints, ShownPowerMapsOnlyPointsEntries) {
  const std::string points = "17Lands DSK PremierDraft snapshot (cached)";
  const std::string facts = "Quor Power v2 Limited (abc)";
  // Points of 70 map to 86.05 and are held at 55; points of 20 map to -48.95 and are held at 1. A
  // base of 0.4 on the Power scale is raised to 1 as well. The last row names a win rate in its
  // source but is not on the points scale, so its 48 stays.
  const struct {
    std::string source;
    double base;
    double shown;
  } rows[] = {{points, 52.0, 37.45}, {points, 70.0, 55.0}, {points, 20.0, 1.0},
              {facts, 52.0, 52.0},   {facts, 0.4, 1.0},    {"17Lands HOB PremierDraft GIH win rate", 48.0, 48.0}};
  RatingSourceEntries entries;
  // The counter starts at 0 and is raised before each insertion, so the ids run from 1 and the row
  // of an id is found at id - 1.
  for (uint32_t id = 0; const auto& row : rows) {
    RatingSourceEntry entry{row.source, "B", row.base, false, true};
    // Set from the test's own row, since the code under test goes by the field and not by the
    // source.
    if (row.source == points) entry.scale = RatingScale::win_rate_points;
    EXPECT_NEAR(shown_power(entry), row.shown, 1e-9) << row.source << " " << row.base;
    entries.emplace(++id, entry);
  }
  // The bulk form has to agree with the single-entry form checked in the loop.
  const auto shown = shown_powers(entries);
  ASSERT_EQ(shown.size(), std::size(rows));
  for (uint32_t id = 1; id <= std::size(rows); ++id) EXPECT_NEAR(shown.at(id), rows[id - 1].shown, 1e-9) << id;
}

TEST(PowerRatingsForSet, LciScoresTheBuiltInFacts) {
  const auto& bundle = cards::load_lci_facts_bundle();
  ASSERT_TRUE(bundle) << bundle.error();
  const cards::CardFacts& facts = bundle->cards.front();
  const uint32_t id = facts.arena_ids.front();
  RatingSourceEntries observations;
  // A high observed figure on a card that has facts: it must not become the rating, though it has
  // to appear in the evidence.
  observations[id] = {"17Lands LCI PremierDraft (same card, alternate printing)", "A", 60.0, true, true};
  observations[2] = {"17Lands LCI PremierDraft snapshot", "B", 53.5, false, true};

  const std::vector<uint32_t> ids = {id, 1, 2};
  const auto catalog = power_ratings_for_set("Lci", "PremierDraft", ids, observations);
  ASSERT_TRUE(catalog) << catalog.error();
  // Set and format both stay as requested here, unlike the bundle path, which puts in its own
  // format.
  EXPECT_EQ(catalog->set, "Lci");
  EXPECT_EQ(catalog->format, "PremierDraft");
  EXPECT_TRUE(is_hex_digest(catalog->catalog_revision));

  // The expected score comes from calling the scorer directly, so this test pins how the catalog
  // uses the scorer and not the score itself.
  const auto methodology = *load_embedded_methodology(embedded_methodology_text());
  const PowerAssessment assessment = score_intrinsic_power(facts, methodology);
  const std::string label = "Quor provisional static-facts prior (" + facts.source_snapshot_id + ")";
  EXPECT_EQ(catalog->intrinsic.at(id), assessment.score);
  EXPECT_EQ(catalog->evidence.at(id), (RatingSourceNote{label, assessment.grade, false, false}));
  // The whole assessment goes in as the prior, with the observation beside it, so both remain
  // readable although the score decides alone.
  const json expected_raw = {
      {"source", label},
      {"base_score", assessment.score},
      {"grade", assessment.grade},
      {"proxy", false},
      {"observed", false},
      {"prior", to_json_value(assessment)},
      {"observation", {{"source", observations[id].source}, {"proxy", true}, {"observed", true}}}};
  EXPECT_EQ(catalog->raw_evidence.at(id), expected_raw);

  EXPECT_EQ(catalog->evidence.at(1).source, "Quor provisional neutral prior; static facts unavailable");
  EXPECT_TRUE(catalog->raw_evidence.at(1)["observation"].is_null());
  // Facts win over an observation; a card without facts stays on the power scale of the
  // set's facts, with the neutral prior, so that no pack mixes it with win-rate points.
  EXPECT_EQ(catalog->evidence.at(2),
            (RatingSourceNote{"Quor provisional neutral prior; static facts unavailable", "C", false, false,
                              RatingScale::power, RatingBasis::neutral_prior}));
  EXPECT_EQ(catalog->intrinsic.at(2), 28.0);
  // The entry that was set aside is still reported, so the evidence shows what was known about the
  // card.
  EXPECT_EQ(catalog->raw_evidence.at(2)["observation"]["source"], "17Lands LCI PremierDraft snapshot");
}

// The built-in LCI evidence is made once and shared between catalogs; each request must
// still see its own observation, and a catalog already handed out must not change.
TEST(PowerRatingsForSet, LciEvidenceFollowsEachRequestsObservation) {
  const uint32_t id = cards::load_lci_facts_bundle()->cards.front().arena_ids.front();
  const std::vector<uint32_t> ids = {id};
  // The next two entries each differ from this one in a single field, the proxy flag and the
  // source, so reuse that overlooked either field would fail below.
  const RatingSourceEntry seventeen_lands = {"17Lands LCI PremierDraft", "B", 53.5, false, true};
  const RatingSourceEntry as_proxy = {"17Lands LCI PremierDraft", "B", 53.5, true, true};
  const RatingSourceEntry other_source = {"17Lands LCI QuickDraft", "B", 53.5, false, true};
  const auto observation_json = [](const RatingSourceEntry& entry) {
    return json{{"source", entry.source}, {"proxy", entry.proxy}, {"observed", entry.observed}};
  };
  const auto first = power_ratings_for_set("LCI", "PremierDraft", ids, {{id, seventeen_lands}});
  ASSERT_TRUE(first) << first.error();
  // A deep copy taken now, so that a later change to shared evidence cannot alter the expected
  // value along with it.
  const json first_evidence = *first->raw_evidence.at(id);

  struct Step {
    const char* name;
    std::optional<RatingSourceEntry> observation;
  };
  // The order matters: an observation comes back directly, then again after others, and the case
  // without one is met both first and between observations. Evidence left over from an earlier
  // step would show at the next.
  const Step steps[] = {{"none", std::nullopt},          {"17Lands", seventeen_lands}, {"17Lands again", seventeen_lands},
                        {"proxy flag", as_proxy},         {"other source", other_source}, {"none again", std::nullopt},
                        {"17Lands after others", seventeen_lands}};
  for (const Step& step : steps) {
    RatingSourceEntries observations;
    if (step.observation) observations[id] = *step.observation;
    const auto catalog = power_ratings_for_set("LCI", "PremierDraft", ids, observations);
    ASSERT_TRUE(catalog) << step.name;
    // Everything but the observation has to equal the first evidence, so the part made once is
    // checked on each step.
    json expected = first_evidence;
    expected["observation"] = step.observation ? observation_json(*step.observation) : json(nullptr);
    EXPECT_EQ(*catalog->raw_evidence.at(id), expected) << step.name;
  }
  // The first catalog is looked at again after all the other requests.
  EXPECT_EQ(*first->raw_evidence.at(id), first_evidence);
  EXPECT_EQ(first_evidence["observation"], observation_json(seventeen_lands));
}

TEST(PowerRatingsForSet, WholeBuiltInSetsProduceCompleteCatalogs) {
  struct Case {
    const char* set;
    std::vector<uint32_t> ids;
  };
  std::vector<uint32_t> lci_ids;
  // One id per card. The size check below also needs these ids to differ, since repeats would fold
  // into one entry.
  for (const auto& facts : cards::load_lci_facts_bundle()->cards) lci_ids.push_back(facts.arena_ids.front());
  std::vector<uint32_t> hob_ids;
  // The range holds 205 ids and the bundle rates 188 of them, so 17 get the neutral prior and
  // still have to appear in the catalog.
  for (uint32_t id = 103368; id <= 103572; ++id) hob_ids.push_back(id);
  for (const auto& [set, ids] : {Case{"LCI", lci_ids}, Case{"HOB", hob_ids}}) {
    const auto catalog = power_ratings_for_set(set, "PremierDraft", ids, {});
    ASSERT_TRUE(catalog) << catalog.error();
    EXPECT_EQ(catalog->intrinsic.size(), ids.size()) << set;
    // Walks the scores and looks up the other two tables, so no rated card may lack its evidence
    // or its note.
    for (const auto& [id, score] : catalog->intrinsic) {
      EXPECT_GE(score, 1.0) << id;
      EXPECT_LE(score, 55.0) << id;
      EXPECT_TRUE(catalog->raw_evidence.contains(id));
      EXPECT_TRUE(catalog->evidence.contains(id));
    }
  }
}

TEST(PowerRatingsForSet, FactsMapLetsTheLaterCardWin) {
  cards::FactsBundle bundle;
  bundle.cards.resize(2);
  // Id 5 is listed by both cards and id 6 by the first alone, so the map has two entries and the
  // second card takes over just the shared id.
  bundle.cards[0].arena_ids = {5, 6};
  bundle.cards[0].name = "first";
  bundle.cards[1].arena_ids = {5};
  bundle.cards[1].name = "second";
  const auto by_id = map_card_facts_by_arena_id(bundle);
  EXPECT_EQ(by_id.size(), 2u);
  EXPECT_EQ(by_id.at(5)->name, "second");
  EXPECT_EQ(by_id.at(6)->name, "first");
}

TEST(V2Bundle, BuiltInBundlesHaveTheirShape) {
  const auto& hob = load_hob_v2_bundle();
  ASSERT_TRUE(hob) << hob.error();
  EXPECT_EQ(hob->set, "HOB");
  EXPECT_EQ(hob->format, "Limited");
  EXPECT_TRUE(is_hex_digest(hob->revision));
  EXPECT_EQ(hob->cards.size(), 188u);
  std::set<uint32_t> ids;
  int observed = 0;
  for (const auto& card : hob->cards) {
    // Ends the test on any other count, because the lines below index the first element.
    ASSERT_EQ(card.arena_ids.size(), 1u);
    EXPECT_GE(card.arena_ids[0], 103368u);
    EXPECT_LE(card.arena_ids[0], 103572u);
    ids.insert(card.arena_ids[0]);
    // In the built-in data the band has no width. That belongs to this data and not to the format:
    // the small bundle below has a floor of 29 and a ceiling of 31 around a power of 30.
    EXPECT_EQ(card.floor, card.intrinsic_power);
    EXPECT_EQ(card.ceiling, card.intrinsic_power);
    EXPECT_GE(card.intrinsic_power, 1.0);
    EXPECT_LE(card.intrinsic_power, 55.0);
    EXPECT_GE(card.confidence, 0.0);
    EXPECT_LE(card.confidence, 1.0);
    // The weight is zero exactly when the card is unobserved, so a mismatch in either direction
    // fails.
    EXPECT_EQ(card.evidence_weight == 0.0, !card.observed);
    // Adds 1 for true and 0 for false.
    observed += card.observed;
  }
  // As many distinct ids as cards, so no two HOB cards share an id and the rule for later cards
  // does not come into play.
  EXPECT_EQ(ids.size(), 188u);
  EXPECT_GT(observed, 170);

  const auto& fra = load_fra_v2_bundle();
  ASSERT_TRUE(fra) << fra.error();
  EXPECT_EQ(fra->set, "FRA");
  EXPECT_EQ(fra->format, "Limited");
  EXPECT_FALSE(fra->cards.empty());
  for (const auto& card : fra->cards) EXPECT_TRUE(card.arena_ids.empty());
  // With no ids to map, each FRA request ends at the neutral prior, as the catalog test above
  // expects.
  EXPECT_TRUE(map_v2_cards_by_arena_id(*fra).empty());
}

// A small bundle for the reader and path tests. Id 2 stands in both cards to show which one wins,
// the members named extra and name are not read, and some numbers are written without a fraction.
// The rejection test edits this text by searching for exact pieces of it, so a change in spacing
// or values here has to be made there too.
constexpr const char* kSmallBundle = R"({
  "set": "HOB", "format": "Limited", "methodology_version": "m", "revision": "r", "extra": {"ignored": [1]},
  "cards": [
    {"arena_ids": [1, 2], "intrinsic_power": 30, "grade": "C", "confidence": 0.5, "floor": 29, "ceiling": 31,
     "observed": true, "evidence_weight": 0.25, "name": "ignored"},
    {"arena_ids": [2], "intrinsic_power": 40.5, "grade": "B", "confidence": 1, "floor": 40.5, "ceiling": 40.5,
     "observed": false, "evidence_weight": 0}
  ]})";

// Loaded once on first use and then shared. The dereference relies on the built-in text loading,
// which the methodology tests check.
const Methodology& builtin_methodology() {
  static const Methodology methodology = *load_embedded_methodology(embedded_methodology_text());
  return methodology;
}

TEST(PowerRatingsForSet, V2PathChecksTheBundlesIdentity) {
  const std::vector<uint32_t> ids = {2};
  // A bundle that could not be read: the path has to pass its error on unchanged.
  const Result<V2Bundle> unreadable = fail("expected value at line 1 column 1");
  EXPECT_EQ(detail::v2_power_ratings(unreadable, "HOB", ids, builtin_methodology()).error(),
            "expected value at line 1 column 1");

  auto bundle = read_v2_bundle(kSmallBundle);
  ASSERT_TRUE(bundle);
  // The requested set is matched without regard to case, but a format of "limited" in the bundle
  // is refused below.
  EXPECT_TRUE(detail::v2_power_ratings(bundle, "hob", ids, builtin_methodology()));
  for (const auto& [set, format] : {std::pair{"HOX", "Limited"}, {"HOBB", "Limited"}, {"HOB", "limited"}}) {
    // A fresh copy on each pass, so that one altered identity does not carry over into the next.
    Result<V2Bundle> changed = bundle;
    changed->set = set;
    changed->format = format;
    const auto catalog = detail::v2_power_ratings(changed, "HOB", ids, builtin_methodology());
    ASSERT_FALSE(catalog) << set << " " << format;
    EXPECT_EQ(catalog.error(), "bundled Quor v2 catalog identity mismatch");
  }

  // Two cards list id 2: the later one's values are used.
  const auto catalog = detail::v2_power_ratings(bundle, "HOB", ids, builtin_methodology());
  EXPECT_EQ(catalog->intrinsic.at(2), 40.5);
  // The label is put together from the bundle's format and revision, here "Limited" and "r".
  EXPECT_EQ(catalog->evidence.at(2), (RatingSourceNote{"Quor Power v2 Limited (r)", "B", false, false}));
  EXPECT_EQ(catalog->catalog_revision, "r");
}

TEST(PowerRatingsForSet, FactsPathChecksTheBundleAndEveryRequestedCard) {
  const std::vector<uint32_t> ids = {10, 11, 12};
  const Result<cards::FactsBundle> unreadable = fail("missing field `set` at line 1 column 2");
  EXPECT_EQ(detail::lci_facts_power_ratings(unreadable, "LCI", "PremierDraft", ids, {}, builtin_methodology()).error(),
            "missing field `set` at line 1 column 2");

  // Copied into a local object, so the edits below stay out of the loaded bundle.
  Result<cards::FactsBundle> bundle = cards::load_lci_facts_bundle();
  ASSERT_TRUE(bundle);
  bundle->set = "LCX";
  EXPECT_EQ(detail::lci_facts_power_ratings(bundle, "LCI", "PremierDraft", ids, {}, builtin_methodology()).error(),
            "bundled facts set does not match requested catalog");

  // The first requested card whose facts are invalid ends the call with its message.
  bundle->set = "lci";
  bundle->cards.resize(3);
  // The three cards get the ids 10, 11 and 12, matching the request.
  for (uint32_t i = 0; i < 3; ++i) bundle->cards[i].arena_ids = {10 + i};
  // Card 11 now lacks faces and card 12 lacks its key. The expected message is the one about
  // faces, because 11 is requested before 12.
  bundle->cards[1].faces.clear();
  bundle->cards[2].card_key = "";
  EXPECT_EQ(detail::lci_facts_power_ratings(bundle, "LCI", "PremierDraft", ids, {}, builtin_methodology()).error(),
            "faces must contain at least one explicit face");
  // Card 10 is intact and 13 is not in the bundle. The two invalid cards are still there but not
  // requested, and the call succeeds.
  const std::vector<uint32_t> valid_only = {10, 13};
  EXPECT_TRUE(detail::lci_facts_power_ratings(bundle, "LCI", "PremierDraft", valid_only, {}, builtin_methodology()));
}

TEST(V2Bundle, ReaderTakesDeclaredMembersAndLaterCardsWin) {
  const auto bundle = read_v2_bundle(kSmallBundle);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(bundle->cards.size(), 2u);
  // The power is written as 30 and the floor as 29, and both are read as doubles; the card's name
  // is left out without an error.
  EXPECT_EQ(bundle->cards[0], (V2Card{{1, 2}, 30.0, "C", 0.5, 29.0, 31.0, true, 0.25}));
  // Id 1 stays with the first card while id 2 goes to the second, so one card's ids can end up
  // with different owners.
  const auto by_id = map_v2_cards_by_arena_id(*bundle);
  EXPECT_EQ(by_id.size(), 2u);
  EXPECT_EQ(by_id.at(1)->intrinsic_power, 30.0);
  EXPECT_EQ(by_id.at(2)->intrinsic_power, 40.5);
}

TEST(V2Bundle, ReaderRejectsMissingRepeatedAndMistypedMembers) {
  const std::string text = kSmallBundle;
  // Returns a changed copy and leaves the text alone. The piece searched for has to occur in it:
  // otherwise find returns npos and std::string::replace throws. Just the first occurrence is
  // replaced.
  const auto replace = [&text](std::string_view from, std::string_view to) {
    std::string changed = text;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  // Covers missing and repeated members at both levels, then ids that do not fit: a negative one,
  // 4294967296, which is one past the largest 32-bit value, and 2.0. A number in place of a
  // boolean, null in place of a string and text after the document are refused as well.
  const std::string broken[] = {
      replace(R"("revision": "r", )", ""),
      replace(R"("revision": "r")", R"("revision": "r", "revision": "s")"),
      replace(R"("grade": "B", )", ""),
      replace(R"("observed": false)", R"("observed": false, "observed": true)"),
      replace(R"("arena_ids": [2])", R"("arena_ids": [-2])"),
      replace(R"("arena_ids": [2])", R"("arena_ids": [4294967296])"),
      replace(R"("arena_ids": [2])", R"("arena_ids": [2.0])"),
      replace(R"("observed": false)", R"("observed": 0)"),
      replace(R"("grade": "B")", R"("grade": null)"),
      text + "x",
  };
  // EXPECT and not ASSERT, so each broken text is tried even after one was wrongly accepted.
  for (const auto& bad : broken) EXPECT_FALSE(read_v2_bundle(bad)) << bad;
}

}  // namespace
}  // namespace quor::draft::power

/*
 * Checks which card prices a draft is given and when it is refused them. A real draft uses its
 * pinned signed catalog if that covers the set and format, with prices added for ids the pin
 * lacks; a set the signed catalogs know is refused without such a pin, and an unknown set is
 * priced from the requested ids. A practice draft uses its own pin or rebuilds a catalog from the
 * evidence stored in its state, and either way the revision must match. The ResolvePowerCatalog
 * fixture signs a small catalog for set TST, and tests pin it by assigning the snapshot before
 * they resolve.
 */
#include "draft/advisor/catalog_pinning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "advisor_fixture.h"
#include "draft/catalog/bundled_catalog.h"
#include "draft/catalog/catalog_fixtures.h"
#include "draft/advisor/draft_simulator.h"
#include "draft/power/power_ratings.h"
#include "draft/ratings/rating_sources.h"

namespace quor::draft::advisor {
namespace {

using catalog::SnapshotSource;

// Fills only the revision and the source. The other entry fields keep their defaults, which is why
// the expected status rows still hold an "Unknown".
catalog::CatalogSnapshot snapshot_from(SnapshotSource source, std::string revision) {
  catalog::CatalogSnapshot snapshot;
  snapshot.entry.source_revision = std::move(revision);
  snapshot.source = source;
  return snapshot;
}

TEST(CatalogStatusFields, WordsForEachSource) {
  struct Case {
    std::optional<catalog::CatalogSnapshot> snapshot;
    CatalogStatusFields expected;
  };
  // The closing flag is false only for a remote snapshot; cache, bundled and no snapshot at all
  // set it. An empty revision is passed on as it is and not replaced by a word.
  const std::vector<Case> cases = {
      {std::nullopt, {"", "Unknown", "unavailable", "Unknown", true}},
      {snapshot_from(SnapshotSource::remote, "r1"), {"r1", "remote", "online", "Unknown", false}},
      {snapshot_from(SnapshotSource::cache, "r2"), {"r2", "cache", "offline/cache", "Unknown", true}},
      {snapshot_from(SnapshotSource::bundled, ""), {"", "bundled", "offline/bundled", "Unknown", true}},
  };
  for (const Case& c : cases) EXPECT_EQ(catalog_status_fields(c.snapshot), c.expected) << c.expected.status;
}

TEST(RatingSourceLabel, TheArchiveLabelOnlyForLciPremierDraft) {
  const std::string archive = "17Lands public archive (LCI PremierDraft, Nov\u2013Dec 2023)";
  // The size is in bytes: the text has 55 characters, and the en dash takes three bytes in UTF-8,
  // so 54 + 3 = 57. A plain hyphen in its place would give 55.
  EXPECT_EQ(archive.size(), 57u);
  struct Case {
    std::string set;
    std::string format;
    std::string label;
  };
  // The set code matches in any letter case but as a whole, so LCIX fails. The format must match
  // exactly, so a lower-case premierdraft gets the plain label.
  const std::vector<Case> cases = {
      {"LCI", "PremierDraft", archive}, {"lci", "PremierDraft", archive}, {"lCi", "PremierDraft", archive},
      {"LCI", "premierdraft", "17Lands"}, {"LCI", "QuickDraft", "17Lands"}, {"LCIX", "PremierDraft", "17Lands"},
      {"", "", "17Lands"},
  };
  for (const Case& c : cases) EXPECT_EQ(rating_source_label(c.set, c.format), c.label) << c.set << "/" << c.format;
}

// A signed test catalog of one set, "TST", as the program's built-in catalog.
class ResolvePowerCatalog : public ::testing::Test {
 protected:
  ResolvePowerCatalog()
      : test_catalog_(catalog::testing::make_test_catalog(
            {catalog::testing::make_test_set("TST", catalog::testing::sample_cards(3))}, signer_)),
        record_(test_catalog_.bundled_record()),
        source_{record_, signer_.public_key()} {}

  // Opens the fixture's record through the function that also reads the program's own catalog,
  // which is used when no source is passed. It returns a value, so a test can pin it in a world of
  // its own.
  catalog::CatalogSnapshot test_snapshot() const {
    auto snapshot = catalog::builtin_catalog_snapshot("TST", "native", source_);
    EXPECT_TRUE(snapshot) << snapshot.error();
    return *snapshot;
  }

  // Members are initialised in the order declared here, whatever order the constructor lists. The
  // signer must come first because it signs the catalog, the catalog yields the record, and the
  // source is made from the record and the public key.
  catalog::testing::TestSigner signer_;
  catalog::testing::TestCatalog test_catalog_;
  std::string record_;
  catalog::BuiltinCatalogSource source_;
};

TEST_F(ResolvePowerCatalog, APinThatCoversTheRequestServesIt) {
  testing::AdvisorWorld world(source_);
  // The pin is set before the context is taken from the world, and the resolver finds it through
  // that context.
  world.catalogs.draft = test_snapshot();
  const power::PowerCatalog& pinned = world.catalogs.draft->power;
  const AdvisorContext context = world.context();
  // A "Limited" catalog serves a draft format, and the set code in any letter case.
  for (const char* set : {"TST", "tst"}) {
    // Both ids are in the pin, and the repeated 1001 must not make the request look uncovered.
    auto catalog = resolve_power_catalog(context, set, "PremierDraft", std::vector<uint32_t>{1001, 1002, 1001}, {});
    ASSERT_TRUE(catalog) << catalog.error();
    // The first star opens the result and the second the catalog it holds. The comparison is by
    // value, so no card may have been added or repriced.
    EXPECT_EQ(**catalog, pinned);
  }
}

TEST_F(ResolvePowerCatalog, IdsThePinLacksArePricedAndAdded) {
  testing::AdvisorWorld world(source_);
  world.catalogs.draft = test_snapshot();
  const AdvisorContext context = world.context();
  // Id 1001 is in the pin and 5 is not. Asking for 5 twice must still add a single entry, hence
  // the size of the pin plus 1 below.
  auto catalog = resolve_power_catalog(context, "TST", "QuickDraft", std::vector<uint32_t>{1001, 5, 5}, {});
  ASSERT_TRUE(catalog) << catalog.error();
  // The completed catalog keeps the pin's revision although it now holds one card more, so the
  // revision names the pin and not the exact card list.
  EXPECT_EQ((*catalog)->catalog_revision, world.catalogs.draft->power.catalog_revision);
  EXPECT_EQ((*catalog)->set, world.catalogs.draft->power.set);
  EXPECT_EQ((*catalog)->intrinsic.size(), world.catalogs.draft->power.intrinsic.size() + 1);
  EXPECT_TRUE((*catalog)->intrinsic.contains(5));
  EXPECT_TRUE((*catalog)->raw_evidence.contains(5));
  EXPECT_EQ((*catalog)->intrinsic.at(1001), world.catalogs.draft->power.intrinsic.at(1001));
}

TEST_F(ResolvePowerCatalog, ASetTheSignedCatalogKnowsNeedsACoveringPin) {
  struct Case {
    std::string set;
    std::string format;
    bool pin;
    bool refused;
  };
  // Whether a set is known is decided by exact code, unlike the pin check, which ignores letter
  // case. So tst without a pin counts as unknown and is priced, while TST is refused.
  const std::vector<Case> cases = {
      {"TST", "PremierDraft", false, true},  // listed in the service's status
      {"TST", "Cube", true, true},           // pinned, but the format is not covered
      {"tst", "PremierDraft", false, false}, // codes are compared exactly
      {"ZZZ", "PremierDraft", false, false},
  };
  for (const Case& c : cases) {
    // Each case gets a new world, so a pin set for one row cannot serve the next.
    testing::AdvisorWorld world(source_);
    if (c.pin) world.catalogs.draft = test_snapshot();
    auto catalog = resolve_power_catalog(world.context(), c.set, c.format, std::vector<uint32_t>{1001, 7}, {});
    if (c.refused) {
      ASSERT_FALSE(catalog) << c.set << "/" << c.format;
      // The message repeats the set and format as requested, so the Cube case names Cube and not
      // the format of the pin.
      EXPECT_EQ(catalog.error(), "no compatible signed catalog snapshot for " + c.set + "/" + c.format);
    } else {
      ASSERT_TRUE(catalog) << catalog.error();
      // Exactly the two requested ids are priced. An unknown set brings in no other cards.
      EXPECT_EQ((*catalog)->intrinsic.size(), 2u);
    }
  }
}

TEST_F(ResolvePowerCatalog, ASetOnlyInTheBuiltInManifestIsKnownToo) {
  // The service holds the program's catalog (HOB); the built-in source lent to the
  // advisor is the test catalog.
  testing::AdvisorWorld world;
  // The context is a local copy, so its built-in source can be replaced while the world's service
  // keeps its own catalog. Only the built-in manifest can then make TST known.
  AdvisorContext context = world.context();
  context.builtin_catalog = source_;
  auto catalog = resolve_power_catalog(context, "TST", "Sealed", std::vector<uint32_t>{1001}, {});
  ASSERT_FALSE(catalog);
  EXPECT_EQ(catalog.error(), "no compatible signed catalog snapshot for TST/Sealed");
  // A built-in record that fails its checks is passed over.
  context.builtin_catalog = {"not a record", signer_.public_key()};
  // With the manifest unreadable, nothing lists TST any more, so the same request is priced as for
  // an unknown set instead of ending in an error.
  EXPECT_TRUE(resolve_power_catalog(context, "TST", "Sealed", std::vector<uint32_t>{1001}, {}));
}

// The practice set's pinned catalog scores its weakest cards far below the neutral prior
// the completion gives a card the built-in data lacks: a basic land of its packs, or a
// card nothing knows, must rank below every card of the catalog instead.
TEST(ResolvePinnedPowerCatalog, ABasicLandOrAnUnknownCardRanksBelowEveryCardOfTheCatalog) {
  testing::AdvisorWorld world;
  auto snapshot = catalog::builtin_catalog_snapshot("HOB", "native");
  ASSERT_TRUE(snapshot) << snapshot.error();
  world.catalogs.draft = *snapshot;
  const power::PowerCatalog& pinned = world.catalogs.draft->power;
  // Starts at 55, the highest base score the practice rebuild accepts, and drops to the lowest
  // price in the pin.
  double weakest = 55.0;
  for (const auto& [id, value] : pinned.intrinsic) weakest = std::min(weakest, value);
  // Guards the premise: if the weakest card were at 28 or above, a neutral prior would not outrank
  // it and the checks below would show little.
  ASSERT_LT(weakest, 28.0);  // the neutral prior would top a pack of the weakest cards

  struct Case {
    uint32_t id;
    std::optional<std::pair<std::string, std::string>> row;  // name and type line; none: no card data
    std::string words;  // what the reason says after the source; empty: the neutral prior stays
  };
  const std::string basic = ": a basic land, free in every deck, so it ranks below every card of the set";
  // Either sign is enough for a basic land: the name Forest with a type line that lacks the word
  // Basic, or a Basic Snow type line under another name. The Dragon has card data but no
  // statistics and is no basic land, so it keeps the neutral prior.
  const std::vector<Case> cases = {
      {99001, std::pair<std::string, std::string>{"Forest", "Basic Land \u2014 Forest"}, basic},
      {99002, std::pair<std::string, std::string>{"Forest", "Land - Forest"}, basic},
      {99003, std::pair<std::string, std::string>{"Glacier Field", "Basic Snow Land \u2014 Plains"}, basic},
      {99004, std::nullopt,
       ": a card unknown to the statistics and the card data, so it ranks below every card of the set"},
      {99005, std::pair<std::string, std::string>{"Bonus Sheet Dragon", "Creature \u2014 Dragon"}, ""},
  };
  std::vector<uint32_t> ids;
  for (const auto& [id, value] : pinned.intrinsic) {
    // Five ids the pin does have go into the request as well, so it mixes priced cards with cards
    // that need completing.
    if (ids.size() < 5) ids.push_back(id);
  }
  for (const Case& c : cases) {
    ids.push_back(c.id);
    // Card 99004 gets no row but its id is already in the request, which makes it the card nothing
    // knows.
    if (!c.row) continue;
    // The rows must be in the world's card database before the catalog is resolved, since the name
    // and type line decide which of the cases a card falls under.
    SQLite::Statement insert(world.cards_db(),
                             "INSERT INTO cards (arena_id, name, mana_cost, cmc, colors, type_line, rarity, set_code) "
                             "VALUES (?1, ?2, '', 0, '', ?3, 'common', 'HOB')");
    insert.bind(1, static_cast<int64_t>(c.id));
    insert.bind(2, c.row->first);
    insert.bind(3, c.row->second);
    insert.exec();
  }

  auto catalog = resolve_power_catalog(world.context(), "HOB", "PremierDraft", ids, {});
  ASSERT_TRUE(catalog) << catalog.error();
  // Goes over the whole pin and not just the five ids asked for: completing a catalog must not
  // move a price it already had.
  for (const auto& [id, value] : pinned.intrinsic) EXPECT_EQ((*catalog)->intrinsic.at(id), value);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const power::RatingSourceNote& note = (*catalog)->evidence.at(c.id);
    if (c.words.empty()) {
      EXPECT_EQ((*catalog)->intrinsic.at(c.id), 28.0);
      EXPECT_TRUE(power::is_neutral_prior(note)) << note.source;
      continue;
    }
    // The price sits a fixed margin under the weakest card, so a weakest card of 20 would give 10.
    // The next check writes that margin as the number 10, so changing the constant makes it fail.
    EXPECT_DOUBLE_EQ((*catalog)->intrinsic.at(c.id), weakest - ratings::kBottomOfScaleMargin);
    // The raw evidence must carry the lowered score too, because a practice draft rebuilds its
    // prices from base_score in such evidence.
    EXPECT_DOUBLE_EQ((*catalog)->raw_evidence.at(c.id)->at("base_score").get<double>(), weakest - 10.0);
    EXPECT_TRUE(note.source.ends_with(c.words)) << note.source;
    EXPECT_FALSE(note.source.starts_with(":")) << note.source;  // the catalog's own label leads
    // The price is derived and not measured, so it must not pass for an observed rating.
    EXPECT_FALSE(note.observed);
  }
}

}  // namespace
}  // namespace quor::draft::advisor

namespace quor::draft::advisor {
namespace {

TEST(SimCatalogRatings, OneRatingPerNameTheLowestIdWins) {
  catalog::CatalogSnapshot snapshot;
  for (auto [id, name] : std::vector<std::pair<uint32_t, std::string>>{
           {70003, "Twin"}, {200, "Solo"}, {70001, "Twin"}, {90000, "twin"}, {4000000000u, "Solo"}}) {
    snapshot.ratings[id] = Rating{.mtga_id = id, .name = name, .color = "G"};
  }
  // Twin keeps 70001 over 70003 and Solo keeps 200 over 4000000000, while the lower-case twin
  // stands alone: five ratings become three.
  const RatingMap ratings = sim_catalog_ratings(snapshot);
  EXPECT_EQ(ratings.size(), 3u);
  EXPECT_TRUE(ratings.contains(70001));
  EXPECT_TRUE(ratings.contains(200));
  EXPECT_TRUE(ratings.contains(90000));  // names differing in case are different names
  EXPECT_EQ(ratings.at(70001), snapshot.ratings.at(70001));
}

}  // namespace
}  // namespace quor::draft::advisor

namespace quor::draft::advisor {
namespace {

// A practice state carrying the given evidence, with the revision that evidence rebuilds to.
SimDraftState state_with(std::unordered_map<uint32_t, nlohmann::json> evidence) {
  SimDraftState state;
  state.set = "TST";
  state.format = "PremierDraft";
  // The map was passed by value, so its JSON can be moved out without touching the caller's data.
  for (auto& [id, value] : evidence) state.catalog_raw_evidence.emplace(id, power::SharedJson(std::move(value)));
  // Not empty, so it gets past the check for a missing revision, but it matches no rebuilt table.
  // A test that expects success must set the real revision afterwards.
  state.catalog_revision = "placeholder";
  return state;
}

TEST(PinnedSimPowerCatalog, RebuildsFromTheStatesEvidence) {
  // Three shapes of evidence: 7 has every field at the top level, 8 falls back to score and to
  // flags nested under quality, and 9 has a proxy that is text, which reads as false. A missing
  // source gets the default label.
  SimDraftState state = state_with({
      {7, {{"base_score", 42.5}, {"source", "Reviewed"}, {"grade", "B+"}, {"proxy", true}, {"observed", true}}},
      {8, {{"score", 30}, {"quality", {{"proxy", true}, {"observed", false}}}}},
      {9, {{"base_score", 1}, {"proxy", "yes"}}},
  });
  // The revision a native table of this evidence carries.
  power::RatingSourceEntries entries = {
      {7, {"Reviewed", "B+", 42.5, true, true}},
      {8, {"Quor provisional static-facts prior", "", 30.0, true, false}},
      {9, {"Quor provisional static-facts prior", "", 1.0, false, false}},
  };
  // The revision is computed from the entries with defaults filled in, so the rebuild matches only
  // if it reads each piece of evidence in the same way.
  state.catalog_revision = power::native_power_rating_table("TST", "PremierDraft", entries).catalog_revision;

  auto rebuilt = pinned_sim_power_catalog(PinnedCatalogs{}, state);
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  const power::PowerCatalog& catalog = rebuilt->get();
  EXPECT_EQ(catalog.catalog_revision, state.catalog_revision);
  EXPECT_EQ(catalog.set, "TST");
  EXPECT_EQ(catalog.intrinsic, (std::unordered_map<uint32_t, double>{{7, 42.5}, {8, 30.0}, {9, 1.0}}));
  ASSERT_EQ(catalog.raw_evidence.size(), state.catalog_raw_evidence.size());
  for (const auto& [id, evidence] : state.catalog_raw_evidence) {
    // Compares addresses, because equal contents would also pass if the JSON had been copied.
    EXPECT_EQ(&catalog.raw_evidence.at(id).get(), &evidence.get()) << id << ": the state's evidence, shared";
  }
  EXPECT_EQ(catalog.evidence.at(7), (power::RatingSourceNote{"Reviewed", "B+", true, true}));
  EXPECT_EQ(catalog.evidence.at(8), (power::RatingSourceNote{"Quor provisional static-facts prior", "", true, false}));
  EXPECT_EQ(catalog.evidence.at(9), (power::RatingSourceNote{"Quor provisional static-facts prior", "", false, false}));

  // Evidence that no longer matches the revision.
  state.catalog_raw_evidence.at(9) = power::SharedJson(nlohmann::json{{"base_score", 2}});
  // Only the score of card 9 changed, from 1 to 2, while the stored revision stayed, so the
  // recomputed revision no longer agrees.
  auto changed = pinned_sim_power_catalog(PinnedCatalogs{}, state);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "simulator catalog evidence does not match pinned revision");
}

TEST(PinnedSimPowerCatalog, BaseScoresAndEmptyStates) {
  struct Case {
    nlohmann::json evidence;
    bool valid;
  };
  // The range runs from 1 to 55 with both ends allowed, and the value must be a number. Score is
  // read only when base_score is absent, so text in score does no harm beside a valid base_score.
  const std::vector<Case> cases = {
      {{{"base_score", 1}}, true},
      {{{"base_score", 55}}, true},
      {{{"score", 42}}, true},
      {{{"base_score", 54.5}, {"score", "ignored"}}, true},
      {{{"base_score", 0.5}}, false},
      {{{"base_score", 55.5}}, false},
      {{{"base_score", "40"}}, false},
      {{{"base_score", nullptr}, {"score", 40}}, false},  // present but invalid: score is not used
      {{{"grade", "A"}}, false},
      {nlohmann::json::array({40}), false},
  };
  for (const Case& c : cases) {
    auto catalog = pinned_sim_power_catalog(PinnedCatalogs{}, state_with({{12, c.evidence}}));
    ASSERT_FALSE(catalog);  // the placeholder revision never matches
    // Scores are checked before the revision, so reaching the revision error is what shows that
    // the evidence was accepted.
    EXPECT_EQ(catalog.error(), c.valid ? "simulator catalog evidence does not match pinned revision"
                                       : "catalog evidence for 12 has invalid base_score")
        << c.evidence.dump();
  }
  SimDraftState no_revision = state_with({{12, {{"base_score", 40}}}});
  no_revision.catalog_revision.clear();
  EXPECT_EQ(pinned_sim_power_catalog(PinnedCatalogs{}, no_revision).error(),
            "simulator draft has no pinned catalog revision");
  // Here the placeholder revision is present, so the failure comes from the empty evidence alone.
  EXPECT_EQ(pinned_sim_power_catalog(PinnedCatalogs{}, state_with({})).error(),
            "simulator draft has no catalog evidence");
}

TEST_F(ResolvePowerCatalog, APracticePinMustCarryTheStatesRevision) {
  PinnedCatalogs catalogs;
  catalogs.sim = test_snapshot();
  SimDraftState state = state_with({{1001, {{"base_score", 40}}}});
  state.set = "tst";
  state.format = "QuickDraft";
  // The set is in another letter case and the format is QuickDraft, yet the pin covers the state.
  // With the revision copied from it, only the pin decides, and the single score of 40 in the
  // state is not used.
  state.catalog_revision = catalogs.sim->power.catalog_revision;
  auto catalog = pinned_sim_power_catalog(catalogs, state);
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(&catalog->get(), &catalogs.sim->power) << "the pin's own catalog, not a copy";

  // Another revision fails, even though the state's own evidence could be rebuilt.
  state.catalog_revision = "another";
  // A covering pin with the wrong revision is an error in itself and does not fall back to the
  // evidence.
  EXPECT_EQ(pinned_sim_power_catalog(catalogs, state).error(), "simulator snapshot revision mismatch");
  // A pin that does not cover the state is passed over for the rebuild.
  state.format = "Cube";
  // The error text tells which path ran: this message comes from the rebuild, whose revision
  // cannot equal "another", and not from the pin check above.
  EXPECT_EQ(pinned_sim_power_catalog(catalogs, state).error(),
            "simulator catalog evidence does not match pinned revision");
}

}  // namespace
}  // namespace quor::draft::advisor

#include "draft/advisor/catalog_pinning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "advisor_fixture.h"
#include "draft/catalog/bundled_catalog.h"
#include "draft/catalog/catalog_fixtures.h"

namespace quor::draft::advisor {
namespace {

using catalog::SnapshotSource;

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
  EXPECT_EQ(archive.size(), 57u);
  struct Case {
    std::string set;
    std::string format;
    std::string label;
  };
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

  catalog::CatalogSnapshot test_snapshot() const {
    auto snapshot = catalog::builtin_catalog_snapshot("TST", "native", source_);
    EXPECT_TRUE(snapshot) << snapshot.error();
    return *snapshot;
  }

  catalog::testing::TestSigner signer_;
  catalog::testing::TestCatalog test_catalog_;
  std::string record_;
  catalog::BuiltinCatalogSource source_;
};

TEST_F(ResolvePowerCatalog, APinThatCoversTheRequestServesIt) {
  testing::AdvisorWorld world(source_);
  world.catalogs.draft = test_snapshot();
  const power::PowerCatalog& pinned = world.catalogs.draft->power;
  const AdvisorContext context = world.context();
  // A "Limited" catalog serves a draft format, and the set code in any letter case.
  for (const char* set : {"TST", "tst"}) {
    auto catalog = resolve_power_catalog(context, set, "PremierDraft", std::vector<uint32_t>{1001, 1002, 1001}, {});
    ASSERT_TRUE(catalog) << catalog.error();
    EXPECT_EQ(*catalog, pinned);
  }
}

TEST_F(ResolvePowerCatalog, IdsThePinLacksArePricedAndAdded) {
  testing::AdvisorWorld world(source_);
  world.catalogs.draft = test_snapshot();
  const AdvisorContext context = world.context();
  auto catalog = resolve_power_catalog(context, "TST", "QuickDraft", std::vector<uint32_t>{1001, 5, 5}, {});
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(catalog->catalog_revision, world.catalogs.draft->power.catalog_revision);
  EXPECT_EQ(catalog->set, world.catalogs.draft->power.set);
  EXPECT_EQ(catalog->intrinsic.size(), world.catalogs.draft->power.intrinsic.size() + 1);
  EXPECT_TRUE(catalog->intrinsic.contains(5));
  EXPECT_TRUE(catalog->raw_evidence.contains(5));
  EXPECT_EQ(catalog->intrinsic.at(1001), world.catalogs.draft->power.intrinsic.at(1001));
}

TEST_F(ResolvePowerCatalog, ASetTheSignedCatalogKnowsNeedsACoveringPin) {
  struct Case {
    std::string set;
    std::string format;
    bool pin;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"TST", "PremierDraft", false, true},  // listed in the service's status
      {"TST", "Cube", true, true},           // pinned, but the format is not covered
      {"tst", "PremierDraft", false, false}, // codes are compared exactly
      {"ZZZ", "PremierDraft", false, false},
  };
  for (const Case& c : cases) {
    testing::AdvisorWorld world(source_);
    if (c.pin) world.catalogs.draft = test_snapshot();
    auto catalog = resolve_power_catalog(world.context(), c.set, c.format, std::vector<uint32_t>{1001, 7}, {});
    if (c.refused) {
      ASSERT_FALSE(catalog) << c.set << "/" << c.format;
      EXPECT_EQ(catalog.error(), "no compatible signed catalog snapshot for " + c.set + "/" + c.format);
    } else {
      ASSERT_TRUE(catalog) << catalog.error();
      EXPECT_EQ(catalog->intrinsic.size(), 2u);
    }
  }
}

TEST_F(ResolvePowerCatalog, ASetOnlyInTheBuiltInManifestIsKnownToo) {
  // The service holds the program's catalog (HOB); the built-in source lent to the
  // advisor is the test catalog.
  testing::AdvisorWorld world;
  AdvisorContext context = world.context();
  context.builtin_catalog = source_;
  auto catalog = resolve_power_catalog(context, "TST", "Sealed", std::vector<uint32_t>{1001}, {});
  ASSERT_FALSE(catalog);
  EXPECT_EQ(catalog.error(), "no compatible signed catalog snapshot for TST/Sealed");
  // A built-in record that fails its checks is passed over.
  context.builtin_catalog = {"not a record", signer_.public_key()};
  EXPECT_TRUE(resolve_power_catalog(context, "TST", "Sealed", std::vector<uint32_t>{1001}, {}));
}

}  // namespace
}  // namespace quor::draft::advisor

/*
 * Exercises the catalog record that the program carries, read as a manifest and as the snapshot of
 * one set for one platform. The first group reads the program's own record through the default
 * source and holds it against the rating archive and power ratings also built in. The second group
 * makes a one-set record signed with a test key, and hands its text over together with the
 * matching public key. Faults are made by editing that record and writing it out again, so each
 * test needs the key and the record to come from the same signer.
 */
#include "draft/catalog/bundled_catalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "draft/catalog/catalog_fixtures.h"
#include "draft/power/power_ratings.h"
#include "draft/ratings/rating_archives.h"

namespace quor::draft::catalog {
namespace {

using testing::Json;
using testing::make_test_catalog;
using testing::make_test_set;
using testing::sample_cards;
using testing::TestSigner;
using testing::text_of;

// The 188 cards promised by the signed entry must also be the number of ratings and of attributes
// in the payloads, so an entry and its payloads cannot drift apart unnoticed.
TEST(BuiltinCatalog, ProgramCarriesAVerifiedHobCatalogOfGenerationThree) {
  auto manifest = builtin_catalog_manifest();
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->generation, 3u);
  EXPECT_EQ(manifest->published_at, "2026-10-13T19:52:41Z");
  ASSERT_EQ(manifest->sets.size(), 1u);  // FRA has no real Arena ids and stays out
  const CatalogSet& hob = manifest->sets[0];
  EXPECT_EQ(hob.code, "HOB");
  EXPECT_EQ(hob.name, "The Hobbit");
  EXPECT_EQ(hob.card_count, 188u);
  EXPECT_TRUE(is_usable_by_client(hob));
  EXPECT_EQ(hob.formats, (std::vector<std::string>{"PremierDraft", "QuickDraft", "TradDraft", "TraditionalDraft",
                                                   "Sealed", "TradSealed", "TraditionalSealed"}));

  // Both platforms share one signed entry but name payloads of their own, so each is loaded and
  // counted separately.
  for (std::string_view platform : {"native", "browser"}) {
    auto snapshot = builtin_catalog_snapshot("HOB", platform);
    ASSERT_TRUE(snapshot) << platform << ": " << snapshot.error();
    EXPECT_EQ(snapshot->source, SnapshotSource::bundled);
    EXPECT_EQ(snapshot->entry, hob);
    EXPECT_EQ(snapshot->ratings.size(), 188u);
    EXPECT_EQ(snapshot->attrs.size(), 188u);
  }
  // The key text keeps its carriage return and line feed; an editor or checkout that normalises
  // line ends would change it and fail here.
  EXPECT_TRUE(catalog_public_key().ends_with("\r\n"));
}

// The same HOB figures are reached by three routes. The comparison runs from the snapshot
// outwards: a card of the snapshot must be in the archive with an equal rating, while extra cards
// in the archive would go unnoticed.
TEST(BuiltinCatalog, AgreesWithTheBuiltInRatingArchiveAndPowerBundle) {
  auto snapshot = builtin_catalog_snapshot("HOB", "native");
  ASSERT_TRUE(snapshot) << snapshot.error();
  // The pointer is used after the loop that sets it, so builtin_rating_archives() has to hand out
  // storage that lives on, not a temporary.
  const ratings::RatingArchive* archive = nullptr;
  for (const auto& candidate : ratings::builtin_rating_archives()) {
    if (candidate.set_code == "HOB") archive = &candidate;
  }
  ASSERT_NE(archive, nullptr);
  std::vector<std::uint32_t> ids;
  for (const auto& [id, rating] : snapshot->ratings) {
    ASSERT_TRUE(archive->ratings.contains(id)) << id;
    EXPECT_EQ(rating, archive->ratings.at(id)) << id;
    ids.push_back(id);
  }
  auto bundle = power::power_ratings_for_set("HOB", "PremierDraft", ids, {});
  ASSERT_TRUE(bundle) << bundle.error();
  // The intrinsic powers are compared as doubles within a few units in the last place, and an id
  // missing on either side throws from at() and so fails the test.
  for (std::uint32_t id : ids) {
    EXPECT_DOUBLE_EQ(snapshot->power.intrinsic.at(id), bundle->intrinsic.at(id)) << id;
  }
}

class BundledRecord : public ::testing::Test {
 protected:
  BundledRecord() : catalog_(make_test_catalog({make_test_set("FRA", sample_cards(2))}, signer_)) {}

  // Parsed afresh at each call, so a test can damage its copy while the fixture's catalog stays
  // whole.
  Json record() const { return Json::parse(catalog_.bundled_record()); }
  BuiltinCatalogSource source(const std::string& text) const { return {text, signer_.public_key()}; }
  // Looks only at the native half of the entry. The path doubles as the key under "payloads", so
  // erasing it there removes the native payload and leaves the browser one.
  std::string path_of(std::string_view kind) const {
    return catalog_.set("FRA").entry["native"][std::string(kind)]["path"].get<std::string>();
  }

  // Must stay declared before catalog_, whose initialiser signs with it; members are constructed
  // in order of declaration.
  TestSigner signer_;
  testing::TestCatalog catalog_;
};

TEST_F(BundledRecord, SnapshotOfATestSignedRecord) {
  std::string text = catalog_.bundled_record();
  auto snapshot = builtin_catalog_snapshot("FRA", "native", source(text));
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(snapshot->source, SnapshotSource::bundled);
  // Writing the entry out again must give the very text of the fixture's JSON entry, which covers
  // its members and their order in one comparison.
  EXPECT_EQ(write_catalog_set(snapshot->entry), text_of(catalog_.set("FRA").entry));
  // The program's own key does not verify a record signed by another key.
  EXPECT_EQ(builtin_catalog_manifest({text, catalog_public_key()}).error(), "manifest signature verification failed");
}

// The last case has both arguments wrong and gets the set's error, which proves the set is looked
// up before the platform is checked. "fra" and "Native" show that letter case is not folded.
TEST_F(BundledRecord, SetAndPlatformAreComparedExactlySetFirst) {
  std::string text = catalog_.bundled_record();
  struct Case {
    std::string code;
    std::string platform;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{{"fra", "native", "catalog set not bundled"},
                                         {"FRA", "Native", "platform must be native or browser"},
                                         {"XYZ", "Native", "catalog set not bundled"}}) {
    EXPECT_EQ(builtin_catalog_snapshot(c.code, c.platform, source(text)).error(), c.error) << c.code << c.platform;
  }
}

// Each fault goes through the manifest reader and the snapshot reader and must give the same
// message from both, so the record's own checks come before the lookup of a set.
TEST_F(BundledRecord, RecordFaultsAreReportedBeforeAnySetIsLookedAt) {
  struct Case {
    std::string name;
    std::function<void(Json&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"fourth member", [](Json& r) { r["notes"] = "x"; }, "unknown bundled catalog field: notes"},
      {"no manifest_text", [](Json& r) { r.erase("manifest_text"); }, "bundled manifest_text missing"},
      {"signature a number", [](Json& r) { r["signature"] = 5; }, "bundled signature missing"},
      {"no payloads", [](Json& r) { r.erase("payloads"); }, "bundled payloads missing"},
      {"payloads a list", [](Json& r) { r["payloads"] = Json::array(); }, "invalid type: sequence, expected a map*"},
      {"payload a number", [](Json& r) { r["payloads"]["/x"] = 1; }, "invalid type: integer `1`, expected a string*"},
      {"manifest changed by one byte",
       [](Json& r) {
         // The first "FRA" becomes "GRA": the length is unchanged and the text is still valid
         // JSON, so the signature is what catches it.
         std::string text = r["manifest_text"];
         text[text.find("FRA")] = 'G';
         r["manifest_text"] = text;
       },
       "manifest signature verification failed"},
  };
  for (const auto& c : cases) {
    Json changed = record();
    c.change(changed);
    std::string text = text_of(changed);
    for (const auto& error : {builtin_catalog_manifest(source(text)).error(),
                              builtin_catalog_snapshot("FRA", "native", source(text)).error()}) {
      // A star at the end of an expected error means that only the text before it has to match the
      // start of the message.
      if (c.error.ends_with('*')) {
        EXPECT_TRUE(error.starts_with(c.error.substr(0, c.error.size() - 1))) << c.name << ": " << error;
      } else {
        EXPECT_EQ(error, c.error) << c.name;
      }
    }
  }
  // Valid JSON of the wrong kind has a fixed message; for text that does not parse, only the
  // presence of some message is required.
  EXPECT_EQ(builtin_catalog_manifest(source("[1]")).error(), "bundled catalog must be object");
  EXPECT_FALSE(builtin_catalog_manifest(source("{")).error().empty());
}

TEST_F(BundledRecord, MissingPayloadsAreNamedPowerFirst) {
  Json no_metadata = record();
  no_metadata["payloads"].erase(path_of("metadata"));
  EXPECT_EQ(builtin_catalog_snapshot("FRA", "native", source(text_of(no_metadata))).error(),
            "bundled metadata payload missing");
  // Starts from the record already without metadata. With both gone the error names power, so
  // power is looked for first.
  Json neither = no_metadata;
  neither["payloads"].erase(path_of("power"));
  EXPECT_EQ(builtin_catalog_snapshot("FRA", "native", source(text_of(neither))).error(),
            "bundled power payload missing");
  // The browser payloads are still there.
  EXPECT_TRUE(builtin_catalog_snapshot("FRA", "browser", source(text_of(neither))));

  // A payload named twice: the later text counts.
  std::string text = catalog_.bundled_record();
  // The colon is part of the search text, so the match is the member's name under "payloads" and
  // not the path quoted as a value in the manifest.
  std::string key = "\"" + path_of("power") + "\":";
  text.insert(text.find(key), key + "\"stale\",");
  EXPECT_TRUE(builtin_catalog_snapshot("FRA", "native", source(text)));
}

TEST_F(BundledRecord, SetThatThisClientCannotUseIsRefusedWithItsPayloadsPresent) {
  catalog_.sets[0].entry["minimum_schema"] = 2;
  // Signing again after the change keeps the signature valid, so the refusal comes from the
  // minimum schema and not from a broken signature.
  catalog_.sign(signer_);
  EXPECT_EQ(builtin_catalog_snapshot("FRA", "native", source(catalog_.bundled_record())).error(),
            "catalog set FRA is unavailable for this client");
}

}  // namespace
}  // namespace quor::draft::catalog

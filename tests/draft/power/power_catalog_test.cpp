/*
 * Checks the table that turns rating entries into a catalog: scores, JSON evidence and notes by
 * card id, plus a revision that is a digest of the content. The revision has to follow the content
 * and the set and format names, not the order of insertion, and its byte layout is pinned against
 * digests computed elsewhere. The last test covers the shared JSON value that holds the evidence,
 * which is cheap to copy and has to be copied explicitly before it can be changed.
 */
#include "draft/power/power_catalog.h"

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

namespace quor::draft::power {
namespace {

using nlohmann::json;

// The ids are out of order and one of them exceeds the signed 32-bit range. One entry has an empty
// grade, which must not drop it from the table.
RatingSourceEntries sample_entries() {
  return {
      {87131, {"Quor Power provisional static-facts prior", "C", 28.0, false, false}},
      {7, {"17Lands LCI PremierDraft", "B+", 55.25, true, true}},
      {4000000000u, {"label", "", 1.0, false, true}},
  };
}

TEST(NativePowerRatingTable, EveryEntryGetsScoreEvidenceAndNote) {
  const auto catalog = native_power_rating_table("lci", "PremierDraft", sample_entries());
  EXPECT_EQ(catalog.set, "lci");
  EXPECT_EQ(catalog.format, "PremierDraft");
  // 64 lower-case hex digits, the length of a SHA-256 digest.
  EXPECT_EQ(catalog.catalog_revision.size(), 64u);
  EXPECT_EQ(catalog.catalog_revision.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(catalog.intrinsic.size(), 3u);
  EXPECT_EQ(catalog.intrinsic.at(7), 55.25);
  EXPECT_EQ(catalog.raw_evidence.at(7), json::parse(R"({"source":"17Lands LCI PremierDraft","base_score":55.25,
                                                        "grade":"B+","proxy":true,"observed":true})"));
  // The note holds the entry's source, grade and flags without the score.
  EXPECT_EQ(catalog.evidence.at(7), (RatingSourceNote{"17Lands LCI PremierDraft", "B+", true, true}));
  EXPECT_EQ(catalog.evidence.size(), 3u);
  EXPECT_EQ(catalog.raw_evidence.size(), 3u);
}

TEST(NativePowerRatingTable, RevisionDependsOnContentNotInsertionOrder) {
  const auto entries = sample_entries();
  RatingSourceEntries reversed;
  reversed.rehash(64);  // a different bucket layout, so iteration order differs too
  for (uint32_t id : {4000000000u, 7u, 87131u}) reversed.emplace(id, entries.at(id));
  const auto first = native_power_rating_table("LCI", "Limited", entries);
  // Compares whole catalogs, so the scores and the evidence have to agree as well as the revision.
  EXPECT_EQ(first, native_power_rating_table("LCI", "Limited", reversed));

  // Each variant below differs from the first catalog in one input, so every inequality shows that
  // this input is part of the digest.
  auto regraded = entries;
  regraded.at(7).grade = "B";
  EXPECT_NE(native_power_rating_table("LCI", "Limited", regraded).catalog_revision, first.catalog_revision);
  auto reflagged = entries;
  reflagged.at(7).proxy = false;
  EXPECT_NE(native_power_rating_table("LCI", "Limited", reflagged).catalog_revision, first.catalog_revision);
  EXPECT_NE(native_power_rating_table("LCI", "PremierDraft", entries).catalog_revision, first.catalog_revision);
}

// Digests of the documented byte layout, computed once with Python's hashlib:
//   sha256(b"quor-native-power-catalog-v1\0LCI\0Limited").hexdigest()
//   sha256(b"quor-native-power-catalog-v1\0LCI\0Limited" + struct.pack("<Id", 7, 30.5)
//          + struct.pack("<Q", 1) + b"s" + struct.pack("<Q", 1) + b"C" + b"\x00\x01").hexdigest()
TEST(NativePowerRatingTable, RevisionFollowsTheDocumentedByteLayout) {
  const auto empty = native_power_rating_table("LCI", "Limited", {});
  EXPECT_EQ(empty.catalog_revision, "f2b7b2eec0122b2d0c88c0e011b9f918c916cdb35210474abd107f997c90658d");
  EXPECT_TRUE(empty.intrinsic.empty());
  EXPECT_TRUE(empty.raw_evidence.empty());
  EXPECT_TRUE(empty.evidence.empty());
  // The entry adds 32 bytes to the digest input: 4 for the id, 8 for the score, 9 each for the
  // length-prefixed source and grade, and 2 for the flags.
  const auto one = native_power_rating_table("LCI", "Limited", {{7, {"s", "C", 30.5, false, true}}});
  EXPECT_EQ(one.catalog_revision, "dd4c325aebfedd3b5ae8cd5ab7b3e62ba9fbd9f29a3cbce9913274c24848ac75");
}

TEST(NativePowerRatingTable, NonFiniteScoreIsWrittenAsNull) {
  const auto catalog = native_power_rating_table(
      "LCI", "Limited", {{1, {"s", "C", std::numeric_limits<double>::quiet_NaN(), false, false}}});
  EXPECT_TRUE(catalog.raw_evidence.at(1)["base_score"].is_null());
}

// Copies share one value, and neither way between a JSON value and a shared one is
// implicit: a deep copy is always written out.
TEST(SharedJson, CopiesShareTheValueAndDeepCopiesAreExplicit) {
  // Checked at compile time: adding an implicit conversion in either direction would stop this
  // test from building.
  static_assert(!std::is_convertible_v<json, SharedJson>);
  static_assert(!std::is_convertible_v<SharedJson, json>);
  static_assert(!std::is_convertible_v<SharedJson, const json&>);
  const SharedJson evidence(json{{"base_score", 40}});
  const SharedJson copy = evidence;
  // Equal addresses show sharing; equal values alone would also hold for a deep copy.
  EXPECT_EQ(&copy.get(), &evidence.get());
  EXPECT_EQ(copy, json({{"base_score", 40}}));
  // Assigning to a plain json makes the deep copy, so the edit below cannot reach the value that
  // is still shared.
  json changed = *copy;
  changed["base_score"] = 41;
  EXPECT_EQ((*evidence)["base_score"], 40);
  // A default-made value can be read and gives JSON null.
  EXPECT_TRUE(SharedJson().get().is_null());
}

}  // namespace
}  // namespace quor::draft::power

/*
 * Checks how a snapshot is built from a set entry and the texts of its power and metadata
 * payloads. Each test starts from a generated set whose entry and payloads agree, changes one
 * side, and reads the entry through read_catalog_set before building. The expected error texts pin
 * down which check refuses each case, so the parts a case does not mean to test must keep
 * matching.
 */
#include "draft/catalog/catalog_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draft/catalog/catalog_fixtures.h"

namespace quor::draft::catalog {
namespace {

using testing::Json;
using testing::make_test_set;
using testing::sample_cards;
using testing::TestCard;
using testing::text_of;

// The result is a separate value read from the JSON text, so edits to set.entry must be made
// before this call. It is meant for entries that parse, since value() is taken unchecked.
CatalogSet entry_of(const testing::TestSet& set) { return read_catalog_set(text_of(set.entry)).value(); }

TEST(CatalogSnapshot, BuildsFromMatchingPayloadsForEitherPlatform) {
  auto set = make_test_set("HOB", sample_cards(3));
  CatalogSet entry = entry_of(set);
  auto native = build_catalog_snapshot(entry, "native", set.native.power, set.native.metadata);
  ASSERT_TRUE(native) << native.error();
  // The call names no source; the builder labels the snapshot bundled.
  EXPECT_EQ(native->source, SnapshotSource::bundled);
  EXPECT_EQ(native->entry, entry);
  EXPECT_EQ(native->power_text, set.native.power);
  EXPECT_EQ(native->metadata_text, set.native.metadata);
  EXPECT_EQ(native->ratings.size(), 3u);
  EXPECT_EQ(native->attrs.size(), 3u);
  EXPECT_TRUE(native->attrs.at(1001).creature);
  EXPECT_DOUBLE_EQ(native->attrs.at(1001).mana_value, 2.0);
  EXPECT_EQ(native->power.set, "HOB");

  auto browser = build_catalog_snapshot(entry, "browser", set.browser.power, set.browser.metadata);
  EXPECT_TRUE(browser) << browser.error();
  // The native metadata names the game's identities and does not serve the browser.
  auto crossed = build_catalog_snapshot(entry, "browser", set.browser.power, set.native.metadata);
  ASSERT_FALSE(crossed);
  // The browser power payload matches, so the error names the metadata path.
  EXPECT_EQ(crossed.error(), "payload reference mismatch: " + entry.browser.metadata.path);
}

TEST(CatalogSnapshot, PayloadsMustBeExactlyTheReferencedBytes) {
  auto set = make_test_set("HOB", sample_cards(2));
  CatalogSet entry = entry_of(set);
  std::string changed = set.native.power;
  // Flipping the lowest bit of the middle byte keeps the length the same, so only a comparison of
  // content can notice it.
  changed[changed.size() / 2] ^= 0x01;
  struct Case {
    std::string name;
    std::string platform;
    std::string power;
    std::string metadata;
    std::string error;
  };
  const std::string power_path = entry.native.power.path;
  const std::string metadata_path = entry.native.metadata.path;
  // The two size rows bracket the limit: kMaxPayloadBytes spaces pass the size check and fail on
  // the reference, while one more byte fails on size.
  const std::vector<Case> cases = {
      {"one byte changed", "native", changed, set.native.metadata, "payload reference mismatch: " + power_path},
      {"line ending added", "native", set.native.power, set.native.metadata + "\n",
       "payload reference mismatch: " + metadata_path},
      {"platform Native", "Native", set.native.power, set.native.metadata, "platform must be native or browser"},
      {"exactly 8 MiB reaches the digest", "native", std::string(kMaxPayloadBytes, ' '), set.native.metadata,
       "payload reference mismatch: " + power_path},
      {"one byte more", "native", set.native.power, std::string(kMaxPayloadBytes + 1, ' '),
       "catalog payload exceeds 8 MiB"},
  };
  for (const auto& c : cases) {
    auto snapshot = build_catalog_snapshot(entry, c.platform, c.power, c.metadata);
    ASSERT_FALSE(snapshot) << c.name;
    EXPECT_EQ(snapshot.error(), c.error) << c.name;
  }
}

// A set whose power and metadata payloads are built from `cards` and whose entry claims
// `card_count` cards and `identities` native identities.
Result<CatalogSnapshot> build_with_counts(const std::vector<TestCard>& cards, std::uint64_t card_count,
                                          std::uint64_t identities) {
  auto set = make_test_set("HOB", cards);
  set.entry["card_count"] = card_count;
  set.entry["native"]["identity_count"] = identities;
  // The browser count follows card_count, so only the native count is varied on its own.
  set.entry["browser"]["identity_count"] = card_count;
  // The payload texts are untouched and still match their references, so a refusal comes from the
  // counts.
  return build_catalog_snapshot(entry_of(set), "native", set.native.power, set.native.metadata);
}

TEST(CatalogSnapshot, RosterCountsAndCanonicalNames) {
  // The five ids end up as three cards named Fire // Ice, one named Fire and one named Ice. A
  // double name counts under its first half, which leaves two distinct names, Fire and Ice.
  auto cards = sample_cards(5);
  for (int i = 0; i < 4; ++i) cards[i].name = "Fire // Ice";
  cards[1].name = "Fire";
  cards[4].name = "Ice";
  // Native: one card may have several Arena ids.
  EXPECT_TRUE(build_with_counts(cards, 2, 5)) << build_with_counts(cards, 2, 5).error();
  // Five ids against a claim of six fails on the roster count, although the two names are right.
  EXPECT_EQ(build_with_counts(cards, 2, 6).error(), "HOB snapshot roster count mismatch");
  // Here the five ids agree, so the check goes on to the names and finds two where three are
  // claimed.
  EXPECT_EQ(build_with_counts(cards, 3, 5).error(), "HOB canonical card roster mismatch");

  RatingMap ratings;
  for (const auto& [id, name] : std::vector<std::pair<std::uint32_t, std::string>>{
           {1, "Fire // Ice"}, {2, "Fire // Ice"}, {3, "Fire"}, {4, "fire"}, {5, "Fire //Ice"}}) {
    ratings[id].name = name;
  }
  // Five names become three: both double names and Fire fall together, fire stays apart by case,
  // and Fire //Ice is not split because the space after the slashes is missing.
  EXPECT_EQ(canonical_card_names(ratings), (std::set<std::string>{"Fire", "fire", "Fire //Ice"}));
}

TEST(CatalogSnapshot, MetadataMissingAnIdFailsInTheMetadataCheck) {
  auto cards = sample_cards(2);
  auto set = make_test_set("HOB", cards);
  Json metadata = Json::parse(set.native.metadata);
  metadata["cards"].erase("1002");
  set.native.metadata = text_of(metadata);
  // The entry is rebuilt from the shortened metadata so that its references match; otherwise the
  // build would stop at a payload reference mismatch.
  set.entry = testing::set_for_payloads("HOB", 2, set.native, set.browser);
  // The revision is taken from the metadata itself so that entry and payload agree on it and the
  // missing card is the only difference.
  set.entry["source_revision"] = metadata["identity"]["source_revision"];
  auto snapshot = build_catalog_snapshot(entry_of(set), "native", set.native.power, set.native.metadata);
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error(), "metadata roster count mismatch");
}

TEST(SnapshotSource, Labels) {
  // The service tests expect these same strings as a set's source in the status JSON, so a change
  // here has to be matched there.
  EXPECT_EQ(source_label(SnapshotSource::remote), "remote");
  EXPECT_EQ(source_label(SnapshotSource::cache), "cache");
  EXPECT_EQ(source_label(SnapshotSource::bundled), "bundled");
}

}  // namespace
}  // namespace quor::draft::catalog

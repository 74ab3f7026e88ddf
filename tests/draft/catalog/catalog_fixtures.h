#pragma once

// Test fixtures for the signed catalog: throwaway Ed25519 key pairs made at run time and
// small manifests built as JSON values that tests change before signing.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "draft/catalog/catalog_cache.h"
#include "draft/catalog/catalog_client.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace quor::draft::catalog::testing {

using Json = nlohmann::ordered_json;

// A fresh key pair; nothing of it outlives the test.
class TestSigner {
 public:
  TestSigner();
  // The public key as 64 lowercase hex characters.
  const std::string& public_key() const { return public_key_hex_; }
  // The detached signature of the exact bytes, as 128 lowercase hex characters.
  std::string sign(std::string_view message) const;

 private:
  std::array<unsigned char, 64> secret_key_{};
  std::string public_key_hex_;
};

// A 64-character lowercase hex text made from a seed (not a real digest).
std::string hex64(std::string_view seed);

// The reference of one payload of `code` in the content-addressed form.
Json payload_ref(std::string_view code, std::string_view platform, std::string_view kind,
                 std::string_view release = "", std::uint64_t bytes = 1000);

// A valid set entry with placeholder references (for the manifest checks only).
Json sample_set(std::string_view code, std::uint64_t card_count = 2);

// A valid manifest of the given sets.
Json sample_manifest(const Json& sets, std::uint64_t generation = 3);

// Compact text of a JSON value, keys in insertion order.
std::string text_of(const Json& value);

// One card of a test set.
struct TestCard {
  std::uint32_t id = 0;
  std::string name;
  double intrinsic = 30.0;
  std::string type_line = "Creature \u2014 Elf";
  std::string mana_cost = "{1}{G}";
};

// `count` cards with distinct names and ids from `first_id` on.
std::vector<TestCard> sample_cards(std::size_t count, std::uint32_t first_id = 1001);

// A valid power payload of the cards, hash and revision included.
Json power_payload_json(std::string_view code, const std::vector<TestCard>& cards);
// Recomputes `catalog_hash` and `catalog_revision` after a test changed ratings or cards.
void seal_power_payload(Json& payload, std::string_view code);
// A valid metadata payload of the cards; `kind` is "arena" (native) or "browser".
Json metadata_payload_json(std::string_view code, std::string_view source_revision,
                           const std::vector<TestCard>& cards, std::string_view kind = "arena");

// A set entry whose references describe the given payload texts.
struct PayloadTexts {
  std::string power;
  std::string metadata;
};
Json set_for_payloads(std::string_view code, std::uint64_t card_count, const PayloadTexts& native,
                      const PayloadTexts& browser, std::string_view release = "");

// One set of a test catalog: its entry and its four payload texts.
struct TestSet {
  std::string code;
  std::vector<TestCard> cards;
  PayloadTexts native;
  PayloadTexts browser;
  Json entry;
};

// A valid set of `cards`; `revision_seed` varies the source revision (a new revision of
// the same set).
TestSet make_test_set(std::string_view code, std::vector<TestCard> cards, std::string_view revision_seed = "1");

// A whole catalog: manifest text, signature and payloads, as a publisher would serve them.
struct TestCatalog {
  std::vector<TestSet> sets;
  std::uint64_t generation = 3;
  std::string published_at = "2026-10-13T19:52:41Z";
  std::string manifest_text;
  std::string signature;

  // Writes the manifest from the sets' entries and signs it.
  void sign(const TestSigner& signer);
  // The embedded record form: manifest text, signature and every payload by its path.
  std::string bundled_record() const;
  const TestSet& set(std::string_view code) const;
};

// A signed catalog of the given sets.
TestCatalog make_test_catalog(std::vector<TestSet> sets, const TestSigner& signer, std::uint64_t generation = 3);

// The cache record a download of `catalog` would write: its manifest on top and each set's
// native snapshot, with the manifest as receipt unless `receipts` is false.
CacheRecord cache_record_of(const TestCatalog& catalog, bool receipts = true);

// A publisher on a loopback server, a cache folder and a built-in catalog, all under one
// throwaway key. The built-in catalog starts as generation 3 with the set HOB.
class CatalogWorld {
 public:
  CatalogWorld();

  std::filesystem::path cache_dir() const { return dir.path() / "catalog"; }
  std::filesystem::path cache_file() const { return cache_dir() / "catalog-cache.json"; }
  CatalogSettings settings() const;
  CatalogClient client() const { return catalog_client_new(cache_dir(), settings()); }

  // Serves the catalog's manifest, signature and native payloads.
  void publish(const TestCatalog& catalog);
  void set_builtin(const TestCatalog& catalog) { builtin_record = catalog.bundled_record(); }
  // Writes `record` as the cache file.
  void write_cache(const CacheRecord& record) const;

  TestSigner signer;
  quor::testing::TempDir dir;
  quor::testing::LoopbackServer server;
  TestCatalog builtin;
  std::string builtin_record;
};

}  // namespace quor::draft::catalog::testing

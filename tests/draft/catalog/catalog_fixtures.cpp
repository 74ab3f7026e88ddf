/*
 * Builds signed catalogs, payloads and cache records in memory, so that a test can change one part
 * and sign the whole again. Data flows one way: cards become payload texts, the texts give a set
 * entry its sizes and SHA-256 digests, the entries become a manifest, and the exact manifest bytes
 * are signed. Whatever changes at one stage leaves the later stages stale until they are rebuilt,
 * so a changed entry needs a new call to sign. CatalogWorld puts the results to use by serving
 * them from a loopback server, writing them as a cache file or passing them as the built-in
 * record.
 */
#include "draft/catalog/catalog_fixtures.h"

#include <stdexcept>

#include <sodium.h>

#include "draft/power/catalog_hash.h"
#include "util/hashing.h"

namespace quor::draft::catalog::testing {

TestSigner::TestSigner() {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure and one process can make many signers.
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  std::array<unsigned char, 32> public_key{};
  crypto_sign_keypair(public_key.data(), secret_key_.data());
  public_key_hex_ = util::hex_encode(std::span<const std::uint8_t>(public_key));
}

std::string TestSigner::sign(std::string_view message) const {
  std::array<unsigned char, 64> signature{};
  // The length output may be null because an Ed25519 detached signature has a fixed 64 bytes. The
  // message size is passed along, so the text needs no terminator and may hold zero bytes.
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret_key_.data());
  return util::hex_encode(std::span<const std::uint8_t>(signature));
}

std::string hex64(std::string_view seed) { return util::sha256_hex(seed); }

// For HOB, native and power the path ends in "/HOB/native-power.json" below the release id. An
// empty release selects one fixed id, so references built without a release differ only by code,
// platform and kind.
Json payload_ref(std::string_view code, std::string_view platform, std::string_view kind, std::string_view release,
                 std::uint64_t bytes) {
  std::string release_id = release.empty() ? hex64("release") : std::string(release);
  Json ref = Json::object();
  ref["path"] = "/catalog/v1/releases/" + release_id + "/" + std::string(code) + "/" + std::string(platform) + "-" +
                std::string(kind) + ".json";
  // This digest comes from the joined names, such as "HOBnativepower", and not from payload
  // content. platform_refs replaces it once the real text is known.
  ref["sha256"] = hex64(std::string(code) + std::string(platform) + std::string(kind));
  ref["bytes"] = bytes;
  return ref;
}

Json sample_set(std::string_view code, std::uint64_t card_count) {
  // Both platforms get an identity count equal to the card count, which keeps the entry valid: the
  // manifest check refuses a browser count of 3 or a native count of 1 for two cards.
  auto platform = [&](std::string_view name) {
    Json refs = Json::object();
    refs["identity_count"] = card_count;
    refs["power"] = payload_ref(code, name, "power");
    refs["metadata"] = payload_ref(code, name, "metadata");
    return refs;
  };
  Json set = Json::object();
  set["code"] = code;
  set["name"] = "Sample Set " + std::string(code);
  set["released"] = "2026-09-29";
  set["art"] = "https://cards.scryfall.io/art_crop/front/0/0/sample.jpg?1";
  set["formats"] = {"PremierDraft", "QuickDraft", "Sealed"};
  set["status"] = "reviewed";
  set["recommended"] = true;
  // A placeholder that make_test_set overwrites with the revision its metadata payloads carry.
  set["source_revision"] = hex64(std::string("source ") + std::string(code));
  set["methodology_version"] = "quor-v2-intrinsic-1";
  // The braces make an array with one element here, not a plain string.
  set["required_capabilities"] = {"limited-v1"};
  set["minimum_schema"] = 1;
  set["card_count"] = card_count;
  set["native"] = platform("native");
  set["browser"] = platform("browser");
  return set;
}

Json sample_manifest(const Json& sets, std::uint64_t generation) {
  Json manifest = Json::object();
  manifest["schema_version"] = 1;
  manifest["generation"] = generation;
  manifest["published_at"] = "2026-10-13T19:52:41Z";
  manifest["sets"] = sets;
  return manifest;
}

std::string text_of(const Json& value) { return value.dump(); }

}  // namespace quor::draft::catalog::testing

namespace quor::draft::catalog::testing {

namespace {

// Goes through text to turn insertion-ordered JSON into the default type, which sorts object keys.
// The order in which a test fills an object therefore can't affect the catalog hash.
nlohmann::json plain(const Json& value) { return nlohmann::json::parse(value.dump()); }

Json platform_refs(std::string_view code, std::string_view platform, std::uint64_t identities,
                   const PayloadTexts& texts, std::string_view release) {
  auto ref = [&](std::string_view kind, const std::string& text) {
    // The size is that of the serialized text in bytes, so the text must be final before its
    // reference is made.
    Json out = payload_ref(code, platform, kind, release, text.size());
    out["sha256"] = util::sha256_hex(text);
    return out;
  };
  Json refs = Json::object();
  refs["identity_count"] = identities;
  refs["power"] = ref("power", texts.power);
  refs["metadata"] = ref("metadata", texts.metadata);
  return refs;
}

}  // namespace

std::vector<TestCard> sample_cards(std::size_t count, std::uint32_t first_id) {
  std::vector<TestCard> cards;
  for (std::size_t i = 0; i < count; ++i) {
    TestCard card;
    card.id = first_id + static_cast<std::uint32_t>(i);
    card.name = "Test Card " + std::to_string(i + 1);
    // The values run from 20 to 49 and then repeat: the card at index 30 gets 20 again.
    card.intrinsic = 20.0 + static_cast<double>(i % 30);
    cards.push_back(card);
  }
  return cards;
}

// Ratings form an array in card order, while the card map is keyed by the decimal id. Two cards
// with the same id would give two ratings but a single map entry, that of the later card.
Json power_payload_json(std::string_view code, const std::vector<TestCard>& cards) {
  Json ratings = Json::array();
  Json card_map = Json::object();
  for (const auto& card : cards) {
    Json rating = Json::object();
    rating["mtga_id"] = card.id;
    rating["name"] = card.name;
    rating["color"] = "G";
    rating["rarity"] = "common";
    rating["url"] = "https://cards.scryfall.io/large/front/" + std::to_string(card.id) + ".jpg";
    rating["types"] = {"Creature"};
    rating["ever_drawn_win_rate"] = 0.55;
    ratings.push_back(rating);
    Json evidence = Json::object();
    evidence["source"] = "17Lands";
    evidence["grade"] = "B";
    evidence["observed"] = true;
    evidence["proxy"] = false;
    evidence["confidence"] = 0.8;
    evidence["floor"] = card.intrinsic;
    evidence["ceiling"] = card.intrinsic;
    Json entry = Json::object();
    entry["intrinsic"] = card.intrinsic;
    entry["raw_evidence"] = evidence;
    card_map[std::to_string(card.id)] = entry;
  }
  Json payload = Json::object();
  payload["schema_version"] = 1;
  payload["set"] = code;
  payload["format"] = "Limited";
  payload["ratings"] = ratings;
  payload["cards"] = card_map;
  // Sealing comes last because the hash is computed from the finished ratings and cards.
  seal_power_payload(payload, code);
  return payload;
}

// Hashes the code argument, the fixed format "Limited", the ratings and the cards; the payload's
// own set and format fields are not read. Both sealed fields are overwritten, so it can be called
// again after each change.
void seal_power_payload(Json& payload, std::string_view code) {
  auto hash = power::power_catalog_hash(code, "Limited", plain(payload["ratings"]), plain(payload["cards"]));
  if (!hash) throw std::runtime_error(hash.error());
  payload["catalog_hash"] = *hash;
  // The revision contains the first 16 characters of the hash, so it follows the content.
  payload["catalog_revision"] = "quor-power-test-" + hash->substr(0, 16);
}

Json metadata_payload_json(std::string_view code, std::string_view source_revision,
                           const std::vector<TestCard>& cards, std::string_view kind) {
  Json identity = Json::object();
  identity["kind"] = kind;
  identity["set"] = code;
  identity["source_revision"] = source_revision;
  Json card_map = Json::object();
  for (const auto& card : cards) {
    Json entry = Json::object();
    entry["image"] = "https://cards.scryfall.io/large/front/" + std::to_string(card.id) + ".jpg";
    entry["keywords"] = Json::array();
    entry["mana_cost"] = card.mana_cost;
    entry["type_line"] = card.type_line;
    entry["oracle_text"] = "";
    card_map[std::to_string(card.id)] = entry;
  }
  Json payload = Json::object();
  payload["set"] = code;
  payload["format"] = "Limited";
  payload["identity"] = identity;
  payload["attribution"] = "Test data";
  payload["cards"] = card_map;
  return payload;
}

Json set_for_payloads(std::string_view code, std::uint64_t card_count, const PayloadTexts& native,
                      const PayloadTexts& browser, std::string_view release) {
  // Only the two platform blocks are replaced; the source revision is still the placeholder at
  // this point.
  Json set = sample_set(code, card_count);
  set["native"] = platform_refs(code, "native", card_count, native, release);
  set["browser"] = platform_refs(code, "browser", card_count, browser, release);
  return set;
}

TestSet make_test_set(std::string_view code, std::vector<TestCard> cards, std::string_view revision_seed) {
  TestSet set;
  set.code = code;
  std::string revision = hex64(std::string(code) + " revision " + std::string(revision_seed));
  // Both platforms share one power text, and only their metadata differs, by kind. Their power
  // references still have different paths.
  std::string power = text_of(power_payload_json(code, cards));
  set.native = {power, text_of(metadata_payload_json(code, revision, cards, "arena"))};
  set.browser = {power, text_of(metadata_payload_json(code, revision, cards, "browser"))};
  set.entry = set_for_payloads(code, cards.size(), set.native, set.browser);
  // The entry must name the same revision that was written into the identity of both metadata
  // texts.
  set.entry["source_revision"] = revision;
  set.cards = std::move(cards);
  return set;
}

// Must run again after a change to the sets, the generation or published_at, since the manifest
// text and signature are stored and not derived on demand.
void TestCatalog::sign(const TestSigner& signer) {
  Json entries = Json::array();
  for (const auto& set : sets) entries.push_back(set.entry);
  manifest_text = text_of(sample_manifest(entries, generation));
  // sample_manifest sets a fixed date, so the text is parsed again to put in this catalog's own;
  // the ordered type keeps the key order.
  Json manifest = Json::parse(manifest_text);
  manifest["published_at"] = published_at;
  // The trailing newline belongs to the signed bytes, so dropping it when serving or storing the
  // text would break the signature.
  manifest_text = text_of(manifest) + "\n";
  signature = signer.sign(manifest_text);
}

// Needs an earlier call to sign, or the manifest text and signature are empty. Payloads are keyed
// by path, so of two sets with the same code and release only the later one's texts remain.
std::string TestCatalog::bundled_record() const {
  Json payloads = Json::object();
  for (const auto& set : sets) {
    payloads[set.entry["native"]["power"]["path"].get<std::string>()] = set.native.power;
    payloads[set.entry["native"]["metadata"]["path"].get<std::string>()] = set.native.metadata;
    payloads[set.entry["browser"]["power"]["path"].get<std::string>()] = set.browser.power;
    payloads[set.entry["browser"]["metadata"]["path"].get<std::string>()] = set.browser.metadata;
  }
  Json record = Json::object();
  record["manifest_text"] = manifest_text;
  record["signature"] = signature;
  record["payloads"] = payloads;
  return text_of(record) + "\r\n";
}

const TestSet& TestCatalog::set(std::string_view code) const {
  for (const auto& set : sets) {
    if (set.code == code) return set;
  }
  throw std::out_of_range("no test set " + std::string(code));
}

TestCatalog make_test_catalog(std::vector<TestSet> sets, const TestSigner& signer, std::uint64_t generation) {
  TestCatalog catalog;
  catalog.sets = std::move(sets);
  catalog.generation = generation;
  catalog.sign(signer);
  return catalog;
}

}  // namespace quor::draft::catalog::testing

namespace quor::draft::catalog::testing {

CacheRecord cache_record_of(const TestCatalog& catalog, bool receipts) {
  CacheRecord record{catalog.manifest_text, catalog.signature, {}};
  for (const auto& set : catalog.sets) {
    CacheSnapshot snapshot;
    snapshot.generation = catalog.generation;
    // The entry passes through its text and the strict reader, which turns the JSON value into the
    // typed set a snapshot holds.
    snapshot.entry = read_catalog_set(text_of(set.entry)).value();
    snapshot.platform = "native";
    snapshot.power_text = set.native.power;
    snapshot.metadata_text = set.native.metadata;
    if (receipts) {
      snapshot.manifest_text = catalog.manifest_text;
      snapshot.signature = catalog.signature;
    }
    record.snapshots.push_back(std::move(snapshot));
  }
  return record;
}

// Members are initialized in the order the class declares them: the signer has to exist before the
// built-in catalog is signed, and that catalog before its record is made.
CatalogWorld::CatalogWorld()
    : builtin(make_test_catalog({make_test_set("HOB", sample_cards(2), "builtin")}, signer, 3)),
      builtin_record(builtin.bundled_record()) {}

CatalogSettings CatalogWorld::settings() const {
  CatalogSettings settings;
  settings.base_url = server.base_url();
  // The public key belongs to the signer of this world, so a catalog signed by another TestSigner
  // does not match it.
  settings.builtin = {builtin_record, signer.public_key()};
  settings.transfer.transport = &util::default_http_transport();
  settings.transfer.limits.stall = std::chrono::seconds(1);
  settings.transfer.limits.exchange = std::chrono::seconds(20);
  return settings;
}

void CatalogWorld::publish(const TestCatalog& catalog) {
  server.on("GET", "/catalog/v1/manifest.json", quor::testing::ScriptedReply{200, {}, catalog.manifest_text});
  server.on("GET", "/catalog/v1/manifest.sig", quor::testing::ScriptedReply{200, {}, catalog.signature});
  // Only native payloads are served; the browser references stay in the manifest without a reply
  // behind them.
  for (const auto& set : catalog.sets) {
    server.on("GET", set.entry["native"]["power"]["path"].get<std::string>(),
              quor::testing::ScriptedReply{200, {}, set.native.power});
    server.on("GET", set.entry["native"]["metadata"]["path"].get<std::string>(),
              quor::testing::ScriptedReply{200, {}, set.native.metadata});
  }
}

void CatalogWorld::write_cache(const CacheRecord& record) const {
  // Writes through the client's own cache function, and throws on failure so that a test doesn't
  // go on without its cache file.
  auto ok = write_cache_record(client(), record);
  if (!ok) throw std::runtime_error(ok.error());
}

}  // namespace quor::draft::catalog::testing

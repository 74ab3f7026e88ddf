/*
 * Tests catalog downloads against a loopback server and a temporary cache folder. It starts with
 * the rule for paths and the checks on a single reply, then goes through a whole refresh:
 * manifest, signature, payloads, cache. The refusal tests check that a failed refresh leaves the
 * client without a manifest or the cache file as it was. The last tests cover a cache that cannot
 * be read or written and the order in which sources are tried for one snapshot. Most tests publish
 * a signed catalog first and then refresh through a new client, since the client keeps what it has
 * fetched.
 */
#include "draft/catalog/remote_catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draft/catalog/catalog_cache.h"
#include "draft/catalog/catalog_fixtures.h"
#include "draft/catalog/manifest_signature.h"
#include "support/planted_files.h"

namespace quor::draft::catalog {
namespace {

using quor::testing::ScriptedReply;
using testing::CatalogWorld;
using testing::make_test_catalog;
using testing::make_test_set;
using testing::sample_cards;

// Keeps the paths in the order the server lists its requests, so tests can check both what was
// asked for and what came first.
std::vector<std::string> request_paths(const quor::testing::LoopbackServer& server) {
  std::vector<std::string> paths;
  for (const auto& request : server.requests()) paths.push_back(request.path);
  return paths;
}

TEST(CatalogPathRule, OnlyPlainPathsUnderTheCatalogFolder) {
  struct Case {
    std::string path;
    bool safe;
  };
  // Two dots are refused anywhere, even inside a file name, and so are percent signs, which rules
  // out encoded dots. A path must also go on after its last slash. In the last row the literal is
  // split because a hex escape would otherwise take in the b as another digit.
  const std::vector<Case> cases = {
      {"/catalog/v1/manifest.json", true},
      {"/catalog/v1/manifest.sig", true},
      {"/catalog/v1/releases/abc/HOB/native-power.json", true},
      {"/catalog/v2/manifest.json", false},
      {"/catalog/v1", false},
      {"catalog/v1/manifest.json", false},
      {"/catalog/v1//manifest.json", false},
      {"/catalog/v1/../v1/manifest.json", false},
      {"/catalog/v1/manifest..json", false},
      {"/catalog/v1/manifest%2ejson", false},
      {"/catalog/v1/manifest.json?x=1", false},
      {"/catalog/v1/manifest.json#x", false},
      {"/catalog/v1/a\\b", false},
      {"/catalog/v1/a b", false},
      {"/catalog/v1/a\tb", false},
      {"/catalog/v1/caf\xC3\xA9", false},
      {"/catalog/v1/", false},
      {"/catalog/v1/releases/", false},
      {"/catalog/v1/a\x01" "b", true},  // other control characters are not part of this rule
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_catalog_path(c.path), c.safe) << c.path;

  CatalogWorld world;
  // The path is judged before anything is sent, which is why the server must have seen no request.
  auto refused = catalog_http_get(world.settings().transfer, world.server.base_url(), "/catalog/v1/a b", 10);
  EXPECT_EQ(refused.error(), "unsafe catalog URL path");
  EXPECT_TRUE(world.server.requests().empty());
}

// Registers one reply per kind of failure and then reads them through a table of paths and limits.
TEST(CatalogHttpGet, RepliesAreCheckedForStatusSizeAndEncoding) {
  CatalogWorld world;
  auto& server = world.server;
  server.on("GET", "/catalog/v1/ten", ScriptedReply{200, {}, "0123456789"});
  server.on("GET", "/catalog/v1/missing", ScriptedReply{404, {}, "no"});
  server.on("GET", "/catalog/v1/down", ScriptedReply{503, {}, "unavailable"});
  server.on("GET", "/catalog/v1/empty", ScriptedReply{204, {}, ""});
  server.redirect("GET", "/catalog/v1/moved", "/catalog/v1/ten", 301);
  // The byte E9 at the end begins a longer UTF-8 sequence that never comes, so the body is not
  // valid UTF-8.
  server.on("GET", "/catalog/v1/latin1", ScriptedReply{200, {}, "caf\xE9"});
  // The reply is held back until release_stalls, so the client has to give up by its own time
  // limit.
  server.stall("GET", "/catalog/v1/stalled");
  struct Case {
    std::string path;
    // Largest body accepted, in bytes. The limit itself still passes: ten bytes fit into 10 but
    // not into 9.
    std::uint64_t limit;
    std::string result;  // the body, or the error when `fails`
    bool fails;
  };
  // Statuses 404 and 503 are reported as a failed request, while 204 and 301 get a message of
  // their own. A redirect is therefore an error here and not something to follow.
  const std::vector<Case> cases = {
      {"/catalog/v1/ten", 10, "0123456789", false},
      {"/catalog/v1/ten", 9, "catalog response exceeds size limit", true},
      {"/catalog/v1/ten", 8, "catalog response exceeds size limit", true},
      {"/catalog/v1/missing", 100, "catalog request failed: HTTP status 404", true},
      // The status is judged before the size: an error page longer than the limit.
      {"/catalog/v1/missing", 1, "catalog request failed: HTTP status 404", true},
      {"/catalog/v1/down", 0, "catalog request failed: HTTP status 503", true},
      {"/catalog/v1/down", 100, "catalog request failed: HTTP status 503", true},
      {"/catalog/v1/empty", 100, "catalog HTTP status 204", true},
      {"/catalog/v1/moved", 100, "catalog HTTP status 301", true},
      {"/catalog/v1/empty", 0, "catalog HTTP status 204", true},
      {"/catalog/v1/latin1", 100, "catalog response is not UTF-8", true},
  };
  // Base addresses with slashes at the end give the same address.
  const std::string base = server.base_url() + "//";
  for (const auto& c : cases) {
    auto body = catalog_http_get(world.settings().transfer, base, c.path, c.limit);
    if (c.fails) {
      ASSERT_FALSE(body) << c.path;
      EXPECT_EQ(body.error(), c.result) << c.path;
    } else {
      ASSERT_TRUE(body) << c.path << ": " << body.error();
      EXPECT_EQ(*body, c.result);
    }
  }
  // The redirect's target was not fetched: /ten was asked for three times, all above.
  EXPECT_EQ(std::ranges::count(request_paths(server), "/catalog/v1/ten"), 3);

  auto stalled = catalog_http_get(world.settings().transfer, base, "/catalog/v1/stalled", 100);
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().starts_with("catalog request failed: request timed out")) << stalled.error();
  // Comes after the call has timed out; released earlier, the request could have been answered
  // instead.
  server.release_stalls();
}

// GoogleTest builds a new fixture object for each test, so server, cache folder and signer start
// afresh every time.
class RemoteCatalog : public ::testing::Test {
 protected:
  // Two sets, HOB first and FRA second; tests below rely on that order when they use sets[1] or
  // drop the last snapshot. Another seed gives the sets other revisions, so old and new snapshots
  // can be told apart.
  testing::TestCatalog catalog_of(std::uint64_t generation, std::string_view seed = "1") {
    return make_test_catalog({make_test_set("HOB", sample_cards(2), seed), make_test_set("FRA", sample_cards(3), seed)},
                             world_.signer, generation);
  }
  // The raw text of the cache file, for checking that a refused refresh did not rewrite it.
  std::string cache_text() const { return quor::testing::TempDir::read(world_.cache_file()); }

  CatalogWorld world_;
};

TEST_F(RemoteCatalog, RefreshDownloadsVerifiesAndRewritesTheCache) {
  auto catalog = catalog_of(5);
  world_.publish(catalog);
  CatalogClient client = world_.client();
  auto manifest = refresh_remote_catalog(client);
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->generation, 5u);
  EXPECT_EQ(client.held_manifest_text, catalog.manifest_text);
  ASSERT_EQ(client.fetched_snapshots.size(), 2u);
  for (const auto& [key, snapshot] : client.fetched_snapshots) EXPECT_EQ(snapshot.source, SnapshotSource::remote);
  // The manifest is asked for first and its signature second, before the payloads.
  EXPECT_EQ(request_paths(world_.server).front(), "/catalog/v1/manifest.json");
  EXPECT_EQ(world_.server.requests().at(1).path, "/catalog/v1/manifest.sig");

  // A new client is used, so what it finds comes from the file and not from memory.
  auto loaded = load_cache_record(world_.client());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->record.manifest_text, catalog.manifest_text);
  ASSERT_EQ(loaded->record.snapshots.size(), 2u);
  EXPECT_EQ(loaded->record.snapshots[0].manifest_text, catalog.manifest_text);  // its receipt
  EXPECT_EQ(loaded->record.snapshots[0].generation, 5u);

  auto held = native_snapshot_for(client, "FRA");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->source, SnapshotSource::remote);
  // One manifest, one signature, and a power and a metadata payload for each of two sets: 2 + 2 *
  // 2 = 6.
  EXPECT_EQ(world_.server.requests().size(), 6u);  // taken from the client, not downloaded again
}

// With generation 7 in the cache, an older manifest is refused, a newer one accepted, and an equal
// one accepted only if its text is the same.
TEST_F(RemoteCatalog, GenerationRuleAgainstTheCache) {
  auto cached = catalog_of(7);
  world_.write_cache(testing::cache_record_of(cached));
  auto changed = cached;
  changed.published_at = "2026-10-14T00:00:00Z";
  // Signed again after the edit, so the signature holds and the refusal comes from the generation
  // rule.
  changed.sign(world_.signer);
  struct Case {
    std::string name;
    testing::TestCatalog published;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"generation 6", catalog_of(6), false},
      {"generation 7, same text", cached, true},
      {"generation 7, other text", changed, false},
      {"generation 8", catalog_of(8, "8"), true},
  };
  for (const auto& c : cases) {
    // Restores generation 7 for every row, since an accepted refresh rewrites the cache and would
    // raise the bar for the next one.
    world_.write_cache(testing::cache_record_of(cached));
    const std::string before = cache_text();
    world_.publish(c.published);
    CatalogClient client = world_.client();
    auto manifest = refresh_remote_catalog(client);
    EXPECT_EQ(manifest.has_value(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(manifest.error(), "remote manifest is older or conflicts at the same generation") << c.name;
      EXPECT_FALSE(client.held_manifest) << c.name;
      EXPECT_EQ(cache_text(), before) << c.name;
    } else {
      // Holds for the unchanged manifest too: a new client still ends up with both snapshots.
      EXPECT_EQ(client.fetched_snapshots.size(), 2u) << c.name;
    }
  }
}

TEST_F(RemoteCatalog, NoDownloadFallsBelowTheBuiltInCatalogOrTheCallersGeneration) {
  // The built-in catalog is generation 3: a generation 2 download is a rollback.
  world_.publish(catalog_of(2));
  CatalogClient client = world_.client();
  EXPECT_EQ(refresh_remote_catalog(client).error(), "remote manifest is older or conflicts at the same generation");
  EXPECT_FALSE(std::filesystem::exists(world_.cache_file()));

  world_.publish(catalog_of(8));
  CatalogClient floored = world_.client();
  // The download is generation 8, above the built-in 3, and there is no cache, so the caller's
  // floor alone refuses it.
  floored.generation_floor = 9;
  EXPECT_EQ(refresh_remote_catalog(floored).error(), "remote manifest is older or conflicts at the same generation");
  EXPECT_FALSE(std::filesystem::exists(world_.cache_file()));
  // The floor itself is allowed: 8 against 8 passes. The same client is used again, so the refusal
  // before it left nothing behind that blocks a later refresh.
  floored.generation_floor = 8;
  EXPECT_TRUE(refresh_remote_catalog(floored));
}

// A refresh is all or nothing: although HOB could be downloaded, neither the client nor the cache
// takes anything from it.
TEST_F(RemoteCatalog, OneFailedPayloadFailsTheWholeRefresh) {
  auto old = catalog_of(4, "old");
  world_.write_cache(testing::cache_record_of(old));
  const std::string before = cache_text();
  auto catalog = catalog_of(5);
  world_.publish(catalog);
  // Registered after publish, because the reply set last for a path is the one served.
  world_.server.on("GET", catalog.set("FRA").entry["native"]["power"]["path"].get<std::string>(),
                   ScriptedReply{404, {}, ""});
  CatalogClient client = world_.client();
  auto manifest = refresh_remote_catalog(client);
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error(), "catalog request failed: HTTP status 404");
  EXPECT_FALSE(client.held_manifest);
  EXPECT_TRUE(client.fetched_snapshots.empty());
  EXPECT_EQ(cache_text(), before);
}

TEST_F(RemoteCatalog, PayloadThatDoesNotMatchItsReferenceFailsTheRefresh) {
  auto catalog = catalog_of(5);
  world_.publish(catalog);
  const std::string path = catalog.set("HOB").entry["native"]["metadata"]["path"];
  // One byte too many. The size in the manifest's reference serves as the download limit, so the
  // body is refused for its length before its content is compared.
  world_.server.on("GET", path, ScriptedReply{200, {}, catalog.set("HOB").native.metadata + " "});
  CatalogClient client = world_.client();
  auto manifest = refresh_remote_catalog(client);
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error(), "catalog response exceeds size limit");
  // Same length with the first character replaced, so the size check passes and the content itself
  // has to be found wrong.
  world_.server.on("GET", path, ScriptedReply{200, {}, " " + catalog.set("HOB").native.metadata.substr(1)});
  EXPECT_EQ(refresh_remote_catalog(client).error(), "payload reference mismatch: " + path);
}

TEST_F(RemoteCatalog, OversizeManifestNeverReachesTheSignatureCheck) {
  // One byte above the limit is enough. The body need not be a manifest, because it is refused for
  // its size before it is parsed.
  world_.server.on("GET", "/catalog/v1/manifest.json", ScriptedReply{200, {}, std::string(kMaxManifestBytes + 1, ' ')});
  CatalogClient client = world_.client();
  EXPECT_EQ(refresh_remote_catalog(client).error(), "catalog response exceeds size limit");
  // Comparing the whole list shows that the signature was not even asked for.
  EXPECT_EQ(request_paths(world_.server), std::vector<std::string>{"/catalog/v1/manifest.json"});
}

TEST_F(RemoteCatalog, UnusableSetsAreNotDownloadedAndKeepTheirCachedSnapshots) {
  auto old = catalog_of(4, "old");
  world_.write_cache(testing::cache_record_of(old));
  auto catalog = catalog_of(5);
  // Entry 1 is FRA. Asking for schema 2 makes this set unusable while the manifest as a whole
  // stays valid.
  catalog.sets[1].entry["minimum_schema"] = 2;
  // The entry is part of the signed text, so the edit needs a new signature.
  catalog.sign(world_.signer);
  world_.publish(catalog);
  CatalogClient client = world_.client();
  ASSERT_TRUE(refresh_remote_catalog(client));
  EXPECT_EQ(client.fetched_snapshots.size(), 1u);
  for (const auto& request : world_.server.requests()) EXPECT_EQ(request.path.find("/FRA/"), std::string::npos);
  auto loaded = load_cache_record(world_.client());
  ASSERT_TRUE(loaded);
  // Old HOB and FRA revisions stay beside the new HOB snapshot.
  ASSERT_EQ(loaded->record.snapshots.size(), 3u);
  // Old snapshots keep their places, HOB then FRA, and the new HOB one is added at the end.
  EXPECT_EQ(loaded->record.snapshots[1].entry.code, "FRA");
  EXPECT_EQ(loaded->record.snapshots[2].generation, 5u);
  const std::string old_revision = old.set("HOB").entry["source_revision"];
  // The old catalog was not published to the server, so this revision has to come from the cache
  // file, although the current manifest names another one for HOB.
  auto historical = load_historical_snapshot(world_.client(), "HOB", old_revision);
  EXPECT_TRUE(historical) << historical.error();
}

// A cache file that cannot be loaded (damaged, or signed by someone else) is not used,
// but it may hold snapshots downloaded long ago: it is moved aside whole before the
// refresh writes its own, never written over.
TEST_F(RemoteCatalog, AnUnloadableCacheIsSetAsideNotWrittenOver) {
  testing::TestSigner stranger;
  for (bool signed_by_stranger : {false, true}) {
    // Each round has its own world in place of the fixture's, so the folder listing below holds
    // files from one round only.
    CatalogWorld world;
    if (signed_by_stranger) {
      // Generation 9 is above the published 5. If this cache counted in spite of its signature,
      // the refresh would be refused as older.
      world.write_cache(testing::cache_record_of(make_test_catalog({make_test_set("HOB", sample_cards(2))}, stranger, 9)));
    } else {
      // JSON that breaks off inside a string, as a damaged file might.
      world.dir.write("catalog/catalog-cache.json", "{\"manifest_text\": \"cut sh");
    }
    const std::string text = quor::testing::TempDir::read(world.cache_file());
    world.publish(make_test_catalog({make_test_set("HOB", sample_cards(2)), make_test_set("FRA", sample_cards(3))},
                                    world.signer, 5));
    CatalogClient client = world.client();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(refresh_remote_catalog(client));
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Compared up to the opening bracket, since the reason after it differs between the two
    // rounds.
    EXPECT_TRUE(said.starts_with("[data] " + world.cache_file().string() + " is damaged (")) << said;
    auto names = quor::testing::names_in(world.cache_file().parent_path());
    // Two files: the new cache and the one set aside, whose text must be exactly what the cache
    // held before.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[1].starts_with("catalog-cache.json.unreadable-")) << names[1];
    EXPECT_EQ(quor::testing::TempDir::read(world.cache_file().parent_path() / names[1]), text);
    auto loaded = load_cache_record(world.client());
    ASSERT_TRUE(loaded) << loaded.error();
    // Just the two downloaded sets; nothing from the file set aside is merged in.
    EXPECT_EQ(loaded->record.snapshots.size(), 2u);
  }
}

TEST_F(RemoteCatalog, FailedCacheWriteDoesNotFailTheRefresh) {
  // A plain file takes the name of the cache folder, so the folder cannot be created and the cache
  // write must fail.
  world_.dir.write("catalog", "a file where the folder should be");
  world_.publish(catalog_of(5));
  CatalogClient client = world_.client();
  ::testing::internal::CaptureStderr();
  auto manifest = refresh_remote_catalog(client);
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(manifest) << manifest.error();
  // The downloads stay usable in memory for this client even though nothing was saved.
  EXPECT_EQ(client.fetched_snapshots.size(), 2u);
  // The file in the way is neither removed nor replaced.
  EXPECT_EQ(quor::testing::TempDir::read(world_.dir / "catalog"), "a file where the folder should be");
}

// One client goes through all the stages, while the cache and the server change around it.
TEST_F(RemoteCatalog, NativeSnapshotForTriesEverySourceInTurn) {
  // Offline, no cache: the built-in snapshot.
  world_.server.on("GET", "/catalog/v1/manifest.json", ScriptedReply{503, {}, ""});
  CatalogClient client = world_.client();
  auto builtin = native_snapshot_for(client, "HOB");
  ASSERT_TRUE(builtin) << builtin.error();
  EXPECT_EQ(builtin->source, SnapshotSource::bundled);
  EXPECT_EQ(native_snapshot_for(client, "FRA").error(), "catalog set not found: FRA");
  EXPECT_EQ(native_snapshot_for(client, "fra").error(), "invalid catalog code");

  // A cache of a newer generation that lists FRA but holds no FRA snapshot, offline: no source has it.
  auto catalog = catalog_of(5);
  auto record = testing::cache_record_of(catalog);
  // Drops the FRA snapshot, which is the last one, while the manifest in the record still lists
  // the set.
  record.snapshots.pop_back();
  world_.write_cache(record);
  // The message differs from the one above: there no catalog listed FRA, here it is listed but no
  // source holds its snapshot. The client was made before the cache was written, so the file is
  // read at the time of the call.
  EXPECT_EQ(native_snapshot_for(client, "FRA").error(), "no valid native snapshot available for FRA");
  auto cached = native_snapshot_for(client, "HOB");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->source, SnapshotSource::cache);

  // Once the payloads are served, a fresh download wins and counts as remote.
  world_.publish(catalog);
  auto downloaded = native_snapshot_for(client, "FRA");
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(downloaded->source, SnapshotSource::remote);
}

}  // namespace
}  // namespace quor::draft::catalog

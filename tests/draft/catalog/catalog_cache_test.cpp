/*
 * Exercises the cache file in which the client keeps a signed manifest and the snapshots
 * downloaded with it. Most tests build a record from a signed test catalog, damage one thing in
 * it, write it to the client's folder and check what the loaders then say. Two kinds of proof run
 * through them: the manifest at the top of the file decides which entries are in force, while the
 * receipt inside a snapshot, a manifest text with its signature, vouches for that one snapshot.
 * The built-in catalog of generation 3 is the fallback for the manifest, so test catalogs need at
 * least that generation to be served.
 */
#include "draft/catalog/catalog_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "draft/catalog/catalog_fixtures.h"
#include "support/planted_files.h"

namespace quor::draft::catalog {
namespace {

namespace fs = std::filesystem;
using testing::CatalogWorld;
using testing::Json;
using testing::make_test_catalog;
using testing::make_test_set;
using testing::sample_cards;
using testing::text_of;

// Sorted because a directory is listed in no fixed order. The tests compare the whole list, so a
// temporary file left behind by a write shows up as an extra name.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// The catalog has generation 4, one above the built-in one, so its cache file takes precedence.
// HOB comes first, and the tests rely on that when they change sets[0] or snapshots[0] and then
// ask for HOB.
class CatalogCache : public ::testing::Test {
 protected:
  CatalogCache()
      : catalog_(make_test_catalog({make_test_set("HOB", sample_cards(2), "4"), make_test_set("FRA", sample_cards(3))},
                                   world_.signer, 4)) {}

  // Declared before catalog_ because the catalog is signed with this world's signer while the
  // fixture is being built.
  CatalogWorld world_;
  testing::TestCatalog catalog_;
};

TEST_F(CatalogCache, WithoutAFileTheBuiltInManifestIsInForce) {
  auto manifest = current_catalog_manifest(world_.client());
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->generation, 3u);
  // Only the manifest falls back to the built-in catalog. The two snapshot loaders pass on the
  // error of opening the missing file.
  for (const auto& error : {cached_native_snapshot(world_.client(), "HOB").error(),
                            load_historical_snapshot(world_.client(), "HOB", testing::hex64("x")).error()}) {
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  }
}

TEST_F(CatalogCache, WrittenRecordReadsBackAndLeavesNoTemporaryFile) {
  CacheRecord record = testing::cache_record_of(catalog_);
  // One snapshot loses its receipt and the others keep theirs, so the round trip covers empty and
  // filled receipt texts in one record.
  record.snapshots[1].manifest_text.clear();
  record.snapshots[1].signature.clear();
  world_.write_cache(record);
  auto loaded = load_cache_record(world_.client());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->record, record);
  EXPECT_EQ(loaded->manifest.generation, 4u);
  EXPECT_EQ(files_in(world_.cache_dir()), std::vector<std::string>{"catalog-cache.json"});
  std::string text = quor::testing::TempDir::read(world_.cache_file());
  EXPECT_TRUE(text.starts_with("{\"manifest_text\":")) << text.substr(0, 40);
  // The entry must stand in the file exactly as write_catalog_set writes it, not in some other
  // layout of the same values.
  EXPECT_NE(text.find("\"entry\":" + write_catalog_set(record.snapshots[0].entry)), std::string::npos);
  EXPECT_EQ(current_catalog_manifest(world_.client())->generation, 4u);
}

TEST_F(CatalogCache, ReaderSkipsUndeclaredMembersExceptInsideAnEntry) {
  // Each call writes an intact record, applies one change to its JSON and loads the result, so the
  // changes of earlier calls do not add up.
  auto write_json = [&](const std::function<void(Json&)>& change) {
    world_.write_cache(testing::cache_record_of(catalog_));
    Json record = Json::parse(quor::testing::TempDir::read(world_.cache_file()));
    change(record);
    world_.dir.write("catalog/catalog-cache.json", text_of(record));
    return load_cache_record(world_.client());
  };
  EXPECT_TRUE(write_json([](Json& r) { r["written_by"] = "a newer version"; }));
  EXPECT_TRUE(write_json([](Json& r) { r["snapshots"][0]["fetched_at"] = 5; }));
  // A snapshot written without a receipt has empty receipt texts, and still serves as
  // the cached copy of the entry in force (but not as a historical snapshot).
  auto without_receipt = write_json([](Json& r) {
    r["snapshots"][0].erase("manifest_text");
    r["snapshots"][0].erase("signature");
  });
  ASSERT_TRUE(without_receipt) << without_receipt.error();
  EXPECT_TRUE(without_receipt->record.snapshots[0].manifest_text.empty());
  EXPECT_TRUE(without_receipt->record.snapshots[0].signature.empty());
  // The file on disk is still the one from the last write_json call, the one without a receipt;
  // another call in between would change what is tested here.
  auto cached = cached_native_snapshot(world_.client(), "HOB");
  ASSERT_TRUE(cached) << cached.error();
  EXPECT_EQ(cached->source, SnapshotSource::cache);
  EXPECT_EQ(load_historical_snapshot(world_.client(), "HOB", cached->entry.source_revision).error(),
            "historical snapshot has no authenticated manifest receipt");
  struct Case {
    std::string name;
    std::function<void(Json&)> change;
    std::string error_start;
  };
  // Errors are compared by their beginning only. The first case is the counterpart of the two
  // extra members accepted above: inside an entry an unknown member is refused.
  const std::vector<Case> cases = {
      {"extra member in an entry", [](Json& r) { r["snapshots"][0]["entry"]["notes"] = 1; }, "unknown field `notes`"},
      {"no generation", [](Json& r) { r["snapshots"][0].erase("generation"); }, "missing field `generation`"},
      {"no snapshots", [](Json& r) { r.erase("snapshots"); }, "missing field `snapshots`"},
      {"snapshot a string", [](Json& r) { r["snapshots"][0] = "x"; },
       "invalid type: string \"x\", expected struct CacheSnapshot"},
      {"record a list", [](Json& r) { r = Json::array(); }, "invalid type: sequence, expected struct CacheRecord"},
      {"signature changed",
       [](Json& r) {
         std::string signature = r["signature"];
         // Swapping to 'b' when the character is already 'a' makes sure the signature really
         // differs, at an unchanged length.
         signature[0] = signature[0] == 'a' ? 'b' : 'a';
         r["signature"] = signature;
       },
       "manifest signature verification failed"},
  };
  for (const auto& c : cases) {
    auto loaded = write_json(c.change);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_TRUE(loaded.error().starts_with(c.error_start)) << c.name << ": " << loaded.error();
  }
  // A repeated declared member.
  world_.write_cache(testing::cache_record_of(catalog_));
  std::string text = quor::testing::TempDir::read(world_.cache_file());
  // Position 1 is just behind the opening brace, so the declared member now occurs twice.
  // Undeclared members are skipped, but a repeated declared one is an error even though the real
  // signature comes later.
  text.insert(1, "\"signature\":\"x\",");
  world_.dir.write("catalog/catalog-cache.json", text);
  EXPECT_TRUE(load_cache_record(world_.client()).error().starts_with("duplicate field `signature`"));
}

// The limit is inclusive: a file of exactly kMaxCacheBytes loads and one more byte is refused.
TEST_F(CatalogCache, FileSizeLimitIsCheckedBeforeAndWhileReading) {
  world_.write_cache(testing::cache_record_of(catalog_));
  std::string text = quor::testing::TempDir::read(world_.cache_file());
  // Trailing white space keeps the document valid up to the exact limit.
  text.resize(kMaxCacheBytes, ' ');
  world_.dir.write("catalog/catalog-cache.json", text);
  auto at_limit = load_cache_record(world_.client());
  EXPECT_TRUE(at_limit) << at_limit.error();
  text.push_back(' ');
  world_.dir.write("catalog/catalog-cache.json", text);
  EXPECT_EQ(load_cache_record(world_.client()).error(), "catalog cache exceeds size limit");

  // A record that would serialise beyond the limit is not written; the old file stays.
  CacheRecord huge = testing::cache_record_of(catalog_);
  // The power text alone fills the limit, so the names, quotes and other members around it take
  // the serialised record over it.
  huge.snapshots[0].power_text.assign(kMaxCacheBytes, 'x');
  EXPECT_EQ(write_cache_record(world_.client(), huge).error(), "catalog cache exceeds size limit");
  // The file still holds the text that is one byte too long, so an equal read proves that the
  // refused write did not touch it.
  EXPECT_EQ(quor::testing::TempDir::read(world_.cache_file()), text);
}

// Runs each planted kind of file system object through a read and then a write. Reading must fail
// without reaching what lies outside the cache folder, and writing must put a real file in the
// object's place where that is possible.
TEST_F(CatalogCache, WhateverStandsAtTheCacheNameIsNeitherReadNorFollowed) {
  using quor::testing::Planted;
  const fs::path outside = world_.dir / "outside";
  for (const auto& c : quor::testing::planted_cases()) {
    SCOPED_TRACE(c.name);
    // Both places are emptied before planting, since the case before has left a written cache file
    // or a directory at the same name.
    fs::remove_all(world_.cache_dir());
    fs::create_directories(world_.cache_dir());
    fs::remove_all(outside);
    quor::testing::plant(world_.cache_file(), c.kind, outside, kMaxCacheBytes);

    auto loaded = load_cache_record(world_.client());
    ASSERT_FALSE(loaded);
    // The oversize file is turned down for its size; the other kinds give an error that begins
    // with the path of the cache file.
    if (c.kind == Planted::oversize) {
      EXPECT_EQ(loaded.error(), "catalog cache exceeds size limit");
    } else {
      EXPECT_TRUE(loaded.error().starts_with(world_.cache_file().string() + ": ")) << loaded.error();
    }
    // The built-in catalog serves instead.
    EXPECT_EQ(current_catalog_manifest(world_.client()).value().generation, 3u);

    auto written = write_cache_record(world_.client(), testing::cache_record_of(catalog_));
    // A finished file can be moved over the name whatever stands there, except a directory, which
    // a file cannot replace.
    EXPECT_EQ(bool(written), c.kind != Planted::directory);
    if (written) {
      EXPECT_TRUE(load_cache_record(world_.client()));
    }
    // Checked after the write as well as the read, so a write that went through a planted link to
    // its target would be noticed.
    EXPECT_TRUE(quor::testing::outside_untouched(outside));
    // Holds for the failed write onto a directory too: the planted name remains and no temporary
    // file stands beside it.
    EXPECT_EQ(files_in(world_.cache_dir()), std::vector<std::string>{"catalog-cache.json"});
  }
}

TEST_F(CatalogCache, ANewCacheFolderAndFileArePrivate) {
  world_.write_cache(testing::cache_record_of(catalog_));
  struct stat info{};
  ASSERT_EQ(::stat(world_.cache_dir().c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions: 0700 lets only the
  // owner enter the folder, and 0600 below lets only the owner read and write the file.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(world_.cache_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CatalogCache, FailedWriteLeavesTheTargetAndNoTemporaryFile) {
  // The target is a folder with a file in it: the final move fails.
  world_.dir.write("catalog/catalog-cache.json/keep.txt", "kept");
  auto written = write_cache_record(world_.client(), testing::cache_record_of(catalog_));
  EXPECT_FALSE(written);
  EXPECT_EQ(files_in(world_.cache_dir()), std::vector<std::string>{"catalog-cache.json"});
  EXPECT_EQ(quor::testing::TempDir::read(world_.cache_file() / "keep.txt"), "kept");

  // The folder cannot be made: a file stands where it should be.
  world_.dir.write("blocked", "file");
  // The parent of this cache folder is a plain file, so making the folder fails before there is
  // anywhere to put a temporary file.
  CatalogClient blocked = catalog_client_new(world_.dir / "blocked" / "catalog", world_.settings());
  EXPECT_FALSE(write_cache_record(blocked, testing::cache_record_of(catalog_)));
  EXPECT_EQ(quor::testing::TempDir::read(world_.dir / "blocked"), "file");
}

// One row of the table below: `change` edits a good record before it is written, and gets the
// catalog and signer so that it can make a differently signed receipt. `code` is the set then
// asked for.
struct SnapshotCase {
  std::string name;
  std::function<void(CacheRecord&, const testing::TestCatalog&, const testing::TestSigner&)> change;
  // Passed to the loader as it is, so rows can also test the form of the code. "A1" and "ABCDEFGH"
  // get as far as the lookup and are not found, while one letter, nine letters, small letters and
  // a hyphen are refused as invalid.
  std::string code;
  std::string error;  // empty: loads with source "cache"
};

// Walks through the checks between a request and a served snapshot: the form of the code, the set
// in the manifest, a native copy, its receipt and the bytes of its payloads. A missing receipt is
// accepted here, but half of one is not.
TEST_F(CatalogCache, CachedNativeSnapshotChecksCodeSetReceiptAndPayloads) {
  using Catalog = testing::TestCatalog;
  using Signer = testing::TestSigner;
  const std::vector<SnapshotCase> cases = {
      {"with receipt", [](CacheRecord&, const Catalog&, const Signer&) {}, "HOB", ""},
      {"without receipt",
       [](CacheRecord& r, const Catalog&, const Signer&) {
         r.snapshots[0].manifest_text.clear();
         r.snapshots[0].signature.clear();
       },
       "HOB", ""},
      {"receipt without signature", [](CacheRecord& r, const Catalog&, const Signer&) { r.snapshots[0].signature.clear(); },
       "HOB", "cached snapshot has an incomplete manifest receipt"},
      {"receipt with another card count",
       [](CacheRecord& r, const Catalog& c, const Signer& s) {
         // Works on a copy and signs it with the right key, so the signature check passes and the
         // comparison of the two entries is what fails.
         Catalog other = c;
         other.sets[0].entry["card_count"] = 1;
         // Lowered together with card_count so that the two counts in the altered entry stay equal
         // to each other.
         other.sets[0].entry["browser"]["identity_count"] = 1;
         other.sign(s);
         r.snapshots[0].manifest_text = other.manifest_text;
         r.snapshots[0].signature = other.signature;
       },
       "HOB", "cached snapshot entry does not match its signed receipt"},
      {"receipt without the set",
       [](CacheRecord& r, const Catalog& c, const Signer& s) {
         Catalog other = c;
         // Takes out HOB, the first set, and leaves a properly signed manifest that lists only
         // FRA.
         other.sets.erase(other.sets.begin());
         other.sign(s);
         r.snapshots[0].manifest_text = other.manifest_text;
         r.snapshots[0].signature = other.signature;
       },
       "HOB", "cached snapshot receipt does not contain the current entry"},
      {"receipt signed by another key",
       [](CacheRecord& r, const Catalog& c, const Signer&) { r.snapshots[0].signature = Signer().sign(c.manifest_text); },
       "HOB", "manifest signature verification failed"},
      {"first of two copies fails its receipt",
       [](CacheRecord& r, const Catalog&, const Signer&) {
         // The intact copy goes to the end and the first one is then broken. The error shows that
         // the search settles on the first match and does not go on to a later good copy.
         r.snapshots.push_back(r.snapshots[0]);
         r.snapshots[0].signature.clear();
       },
       "HOB", "cached snapshot has an incomplete manifest receipt"},
      {"payload changed",
       [](CacheRecord& r, const Catalog&, const Signer&) { r.snapshots[0].power_text += " "; }, "HOB",
       "payload reference mismatch: *"},
      {"browser copy only", [](CacheRecord& r, const Catalog&, const Signer&) { r.snapshots[0].platform = "browser"; },
       "HOB", "cached native snapshot missing"},
      {"set not listed", [](CacheRecord&, const Catalog&, const Signer&) {}, "XYZ", "catalog set not found: XYZ"},
      {"code of one letter", [](CacheRecord&, const Catalog&, const Signer&) {}, "H", "invalid catalog code"},
      {"code of nine", [](CacheRecord&, const Catalog&, const Signer&) {}, "HOBHOBHOB", "invalid catalog code"},
      {"code in small letters", [](CacheRecord&, const Catalog&, const Signer&) {}, "hob", "invalid catalog code"},
      {"code with a hyphen", [](CacheRecord&, const Catalog&, const Signer&) {}, "H-B", "invalid catalog code"},
      {"code of eight capitals", [](CacheRecord&, const Catalog&, const Signer&) {}, "ABCDEFGH",
       "catalog set not found: ABCDEFGH"},
      {"code A1", [](CacheRecord&, const Catalog&, const Signer&) {}, "A1", "catalog set not found: A1"},
  };
  for (const auto& c : cases) {
    // A new record for each row, since `change` edits it in place.
    CacheRecord record = testing::cache_record_of(catalog_);
    c.change(record, catalog_, world_.signer);
    world_.write_cache(record);
    auto snapshot = cached_native_snapshot(world_.client(), c.code);
    if (c.error.empty()) {
      ASSERT_TRUE(snapshot) << c.name << ": " << snapshot.error();
      EXPECT_EQ(snapshot->source, SnapshotSource::cache) << c.name;
      EXPECT_EQ(snapshot->entry.source_revision, catalog_.set("HOB").entry["source_revision"]) << c.name;
    } else if (c.error.ends_with('*')) {
      ASSERT_FALSE(snapshot) << c.name;
      EXPECT_TRUE(snapshot.error().starts_with(c.error.substr(0, c.error.size() - 1))) << c.name << ": "
                                                                                       << snapshot.error();
    } else {
      ASSERT_FALSE(snapshot) << c.name;
      EXPECT_EQ(snapshot.error(), c.error) << c.name;
    }
  }
}

TEST_F(CatalogCache, UnusableSetAndSnapshotsTheClientDownloadedItself) {
  catalog_.sets[1].entry["status"] = "retired";
  // The receipt and the top-level manifest both come from the catalog's signed text, so it has to
  // be signed again after the status changes and before the record is built.
  catalog_.sign(world_.signer);
  world_.write_cache(testing::cache_record_of(catalog_));
  EXPECT_EQ(cached_native_snapshot(world_.client(), "FRA").error(), "catalog set FRA is unavailable for this client");

  CatalogClient client = world_.client();
  auto held = read_catalog_manifest(catalog_.manifest_text);
  ASSERT_TRUE(held) << held.error();
  // With a held manifest the client has a manifest in memory, and the snapshot is still looked up
  // for the entry in force there.
  client.held_manifest = *held;
  auto cached = cached_native_snapshot(client, "HOB");
  ASSERT_TRUE(cached) << cached.error();
  std::string key = snapshot_key("HOB", "native", cached->entry.source_revision);
  // The snapshot put in is the one just read from the cache file, yet it comes back as remote.
  // Being listed under this key of set, platform and revision is what marks it as downloaded by
  // this client.
  client.fetched_snapshots.emplace(key, *cached);
  auto fetched = cached_native_snapshot(client, "HOB");
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->source, SnapshotSource::remote);
}

// Tries both sides of the boundary at the built-in generation 3. A cache of generation 2 is passed
// over for the manifest and refused for snapshots, and one of generation 3 already serves.
TEST_F(CatalogCache, CacheOlderThanTheBuiltInCatalogDoesNotServe) {
  auto old = make_test_catalog({make_test_set("HOB", sample_cards(2), "old")}, world_.signer, 2);
  world_.write_cache(testing::cache_record_of(old));
  EXPECT_EQ(current_catalog_manifest(world_.client())->generation, 3u);
  EXPECT_EQ(cached_native_snapshot(world_.client(), "HOB").error(), "catalog cache is older than the built-in catalog");
  // The same generation as the built-in catalog: the cache serves.
  auto same = make_test_catalog({make_test_set("HOB", sample_cards(2), "same")}, world_.signer, 3);
  world_.write_cache(testing::cache_record_of(same));
  // Both catalogs have generation 3, so the number cannot tell them apart; the revision shows that
  // the manifest came from the cache.
  EXPECT_EQ(current_catalog_manifest(world_.client())->sets[0].source_revision,
            same.set("HOB").entry["source_revision"]);
  EXPECT_TRUE(cached_native_snapshot(world_.client(), "HOB"));
}

TEST_F(CatalogCache, HistoricalSnapshotsAreProvenByTheirOwnReceipt) {
  // Same set code and generation as catalog_, but another source revision, so the revision is what
  // tells the two HOB snapshots apart.
  auto old = make_test_catalog({make_test_set("HOB", sample_cards(2), "old")}, world_.signer, 4);
  CacheRecord record = testing::cache_record_of(catalog_);
  // The file's top-level manifest has moved on; the old revision stays with its receipt.
  record.snapshots.push_back(testing::cache_record_of(old).snapshots[0]);
  world_.write_cache(record);
  // Asked for by its own revision, which the file's top-level manifest no longer lists. The
  // receipt stored with the snapshot therefore has to prove it alone.
  const std::string old_revision = old.set("HOB").entry["source_revision"];
  auto historical = load_historical_snapshot(world_.client(), "HOB", old_revision);
  ASSERT_TRUE(historical) << historical.error();
  EXPECT_EQ(historical->source, SnapshotSource::cache);
  EXPECT_EQ(historical->entry.source_revision, old_revision);

  struct Case {
    std::string name;
    std::function<void(CacheRecord&)> change;
    std::string code;
    std::string revision;
    std::string error;
  };
  std::string upper = old_revision;
  // The cast to unsigned char matters because toupper is undefined for negative values. The case
  // works as long as the revision contains a letter among its hex digits, otherwise the two texts
  // would be equal.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<Case> cases = {
      {"no receipt",
       [](CacheRecord& r) {
         // back() is the old snapshot appended above, so these changes leave the snapshots of the
         // current catalog alone.
         r.snapshots.back().manifest_text.clear();
         r.snapshots.back().signature.clear();
       },
       "HOB", old_revision, "historical snapshot has no authenticated manifest receipt"},
      {"half a receipt", [](CacheRecord& r) { r.snapshots.back().manifest_text.clear(); }, "HOB", old_revision,
       "historical snapshot has no authenticated manifest receipt"},
      {"receipt of another manifest",
       [&](CacheRecord& r) {
         // Text and signature belong together and verify, but that manifest lists HOB at the
         // current revision and not at the one asked for.
         r.snapshots.back().manifest_text = catalog_.manifest_text;
         r.snapshots.back().signature = catalog_.signature;
       },
       "HOB", old_revision, "historical receipt does not contain the requested entry"},
      {"entry changed", [](CacheRecord& r) { r.snapshots.back().entry.name = "Renamed"; }, "HOB", old_revision,
       "historical snapshot entry does not match its signed receipt"},
      {"unknown revision", [](CacheRecord&) {}, "HOB", testing::hex64("unknown"), "historical native snapshot missing"},
      {"capital revision", [](CacheRecord&) {}, "HOB", upper, "invalid historical source_revision"},
      {"revision of 63", [](CacheRecord&) {}, "HOB", old_revision.substr(1), "invalid historical source_revision"},
      {"revision of 65", [](CacheRecord&) {}, "HOB", old_revision + "0", "invalid historical source_revision"},
      {"code in small letters", [](CacheRecord&) {}, "hob", old_revision, "invalid catalog code"},
  };
  for (const auto& c : cases) {
    // Each case starts from the record that was shown to load, so the single change explains the
    // error.
    CacheRecord changed = record;
    c.change(changed);
    world_.write_cache(changed);
    EXPECT_EQ(load_historical_snapshot(world_.client(), c.code, c.revision).error(), c.error) << c.name;
  }
}

TEST(CacheSnapshots, SameEntryAndRemovalByKey) {
  CatalogSet a = read_catalog_set(text_of(testing::sample_set("HOB"))).value();
  CatalogSet b = a;
  EXPECT_TRUE(same_catalog_entry(a, b));
  // Changes one number deep inside the browser half, which shows that the comparison reaches
  // nested payload references and not just the code and revision.
  b.browser.power.bytes += 1;
  EXPECT_FALSE(same_catalog_entry(a, b));

  // Copies share the source revision of `a`, so they differ only in the two other parts of the
  // key, code and platform.
  auto snapshot = [&](std::string code, std::string platform) {
    CacheSnapshot s;
    s.entry = a;
    s.entry.code = std::move(code);
    s.platform = std::move(platform);
    return s;
  };
  std::vector<CacheSnapshot> list = {snapshot("HOB", "native"), snapshot("FRA", "native"), snapshot("HOB", "browser"),
                                     snapshot("HOB", "native")};
  std::string key = snapshot_key("HOB", "native", a.source_revision);
  EXPECT_EQ(key, "HOB-native-" + a.source_revision);
  // Both HOB native copies go, the first and the last of the four, and the two that remain keep
  // their order. A set or platform that matches only in part is kept.
  remove_cache_snapshots(list, key);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].entry.code, "FRA");
  EXPECT_EQ(list[1].platform, "browser");
}

}  // namespace
}  // namespace quor::draft::catalog

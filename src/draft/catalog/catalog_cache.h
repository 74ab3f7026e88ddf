#pragma once

// The catalog cache, `catalog-cache.json` in a client's folder: the signed manifest of the
// last successful download with its signature, and every snapshot ever downloaded with
// its payload texts and its receipt (the signed manifest that listed it). Nothing of the
// file is trusted until a signature over it verifies again.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "draft/catalog/catalog_client.h"
#include "draft/catalog/catalog_manifest.h"
#include "draft/catalog/catalog_snapshot.h"
#include "util/result.h"

namespace quor::draft::catalog {

inline constexpr std::uint64_t kMaxCacheBytes = 67'108'864;
inline constexpr std::string_view kCacheFileName = "catalog-cache.json";

struct CacheSnapshot {
  std::uint64_t generation = 0;  // of the manifest it was downloaded under
  CatalogSet entry;
  std::string platform;
  std::string power_text;
  std::string metadata_text;
  std::string manifest_text;  // the receipt; empty when it has none
  std::string signature;

  bool operator==(const CacheSnapshot&) const = default;
};

struct CacheRecord {
  std::string manifest_text;
  std::string signature;
  std::vector<CacheSnapshot> snapshots;

  bool operator==(const CacheRecord&) const = default;
};

struct LoadedCacheRecord {
  CatalogManifest manifest;  // the verified top-level manifest
  CacheRecord record;
};

// "<code>-<platform>-<source revision>".
std::string snapshot_key(std::string_view code, std::string_view platform, std::string_view source_revision);
std::string snapshot_key(const CacheSnapshot& snapshot);

// Reads the cache file (a regular file, never through a link, of at most 64 MiB even
// when it grows while being read) and verifies its top-level manifest. The snapshots are checked only when used.
Result<LoadedCacheRecord> load_cache_record(const CatalogClient& client);

// Replaces the cache file in one step (util::replace_file), readable by the user alone;
// a missing folder is made private. On any failure the old file stays byte for byte and
// no temporary file is left behind.
Status write_cache_record(const CatalogClient& client, const CacheRecord& record);

// Before a cache that could not be loaded (`reason`) is written over: moves the file
// there aside (util::set_damaged_file_aside), since it may hold snapshots downloaded
// long ago. True when nothing is there or it was moved; false when the file stays and
// must not be written over.
bool set_unloadable_cache_aside(const CatalogClient& client, std::string_view reason);

// The manifest in force: the client's own download; else the newer of the cache's verified
// manifest and the built-in one (the cache on equal generations).
Result<CatalogManifest> current_catalog_manifest(const CatalogClient& client);

// The cached native snapshot of the set in force, its receipt checked, rebuilt against the
// entry in force; "remote" when the client downloaded it itself, else "cache". The cache
// counts only when it is not older than the built-in catalog.
Result<CatalogSnapshot> cached_native_snapshot(const CatalogClient& client, std::string_view code);

// A snapshot of an earlier revision, proven by its own signed receipt whatever the
// manifest in force says now. Source "cache".
Result<CatalogSnapshot> load_historical_snapshot(const CatalogClient& client, std::string_view code,
                                                 std::string_view source_revision);

// Whether two entries write to the same text.
bool same_catalog_entry(const CatalogSet& a, const CatalogSet& b);

// Removes every snapshot with this key, keeping the order of the others.
void remove_cache_snapshots(std::vector<CacheSnapshot>& snapshots, std::string_view key);

}  // namespace quor::draft::catalog

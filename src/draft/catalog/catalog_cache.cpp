#include "draft/catalog/catalog_cache.h"

#include <tuple>

#include <nlohmann/json.hpp>

#include "draft/catalog/catalog_text.h"
#include "draft/catalog/manifest_json.h"
#include "draft/catalog/manifest_signature.h"
#include "util/damaged_file.h"
#include "util/file_read.h"
#include "util/file_replace.h"
#include "util/hashing.h"
#include "util/json_record_write.h"
#include "util/json_read.h"
#include "util/json_write.h"

// The cache's own records skip members they do not declare; the entry inside each
// snapshot is a strict CatalogSet.
template <>
struct quor::util::json::Record<quor::draft::catalog::CacheSnapshot> {
  using T = quor::draft::catalog::CacheSnapshot;
  static constexpr std::string_view name = "CacheSnapshot";
  static constexpr auto fields = std::tuple{
      field("generation", &T::generation),       field("entry", &T::entry),
      field("platform", &T::platform),           field("power_text", &T::power_text),
      field("metadata_text", &T::metadata_text), field("manifest_text", &T::manifest_text).optional(),
      field("signature", &T::signature).optional()};
};

template <>
struct quor::util::json::Record<quor::draft::catalog::CacheRecord> {
  using T = quor::draft::catalog::CacheRecord;
  static constexpr std::string_view name = "CacheRecord";
  static constexpr auto fields = std::tuple{field("manifest_text", &T::manifest_text),
                                            field("signature", &T::signature), field("snapshots", &T::snapshots)};
};

namespace quor::draft::catalog {

namespace {

namespace fs = std::filesystem;

std::string file_error(const fs::path& path, std::string_view reason) { return path.string() + ": " + std::string(reason); }

fs::path cache_file(const CatalogClient& client) { return client.cache_dir / kCacheFileName; }

// Written by the same field tables it is read with.
std::string serialize(const CacheRecord& record) {
  return util::json::dump_compact(util::json::record_text_form(record));
}

const CatalogSet* find_set(const CatalogManifest& manifest, std::string_view code, std::string_view revision) {
  for (const auto& set : manifest.sets) {
    if (set.code == code && set.source_revision == revision) return &set;
  }
  return nullptr;
}

const CacheSnapshot* find_native(const CacheRecord& record, std::string_view code, std::string_view revision) {
  for (const auto& snapshot : record.snapshots) {
    if (snapshot.platform == kNativePlatform && snapshot.entry.code == code &&
        snapshot.entry.source_revision == revision) {
      return &snapshot;
    }
  }
  return nullptr;
}

// The cache, unless the built-in catalog is newer: then the cache is stale and the
// built-in catalog serves instead.
Result<LoadedCacheRecord> load_cache_not_older_than_builtin(const CatalogClient& client) {
  auto cache = load_cache_record(client);
  if (!cache) return cache;
  auto builtin = builtin_catalog_manifest(client.builtin);
  if (builtin && builtin->generation > cache->manifest.generation) {
    return fail("catalog cache is older than the built-in catalog");
  }
  return cache;
}

}  // namespace

std::string snapshot_key(std::string_view code, std::string_view platform, std::string_view source_revision) {
  return std::string(code) + "-" + std::string(platform) + "-" + std::string(source_revision);
}

std::string snapshot_key(const CacheSnapshot& snapshot) {
  return snapshot_key(snapshot.entry.code, snapshot.platform, snapshot.entry.source_revision);
}

Result<LoadedCacheRecord> load_cache_record(const CatalogClient& client) {
  // The cache is ours alone: a link, a pipe or a device at its name is not a cache.
  auto text = util::read_capped_file(cache_file(client), kMaxCacheBytes, util::Links::refuse);
  if (!text) {
    if (text.error().kind == util::FileReadError::Kind::too_large) return fail("catalog cache exceeds size limit");
    return fail(file_error(cache_file(client), text.error().reason));
  }
  auto record = util::json::read<CacheRecord>(*text);
  if (!record) return fail(record.error());
  auto manifest = verify_manifest_signature(record->manifest_text, record->signature, client.public_key);
  if (!manifest) return fail(manifest.error());
  return LoadedCacheRecord{std::move(*manifest), std::move(*record)};
}

Status write_cache_record(const CatalogClient& client, const CacheRecord& record) {
  std::string text = serialize(record);
  if (text.size() > kMaxCacheBytes) return fail("catalog cache exceeds size limit");
  fs::path target = cache_file(client);
  if (target.has_parent_path()) {
    if (auto folder = util::create_private_folders(target.parent_path()); !folder) return folder;
  }
  return util::replace_file(target, text, 0600);
}

bool set_unloadable_cache_aside(const CatalogClient& client, std::string_view reason) {
  const fs::path file = cache_file(client);
  std::error_code ignored;
  if (fs::symlink_status(file, ignored).type() == fs::file_type::not_found) return true;
  return util::set_damaged_file_aside(file, reason).has_value();
}

Result<CatalogManifest> current_catalog_manifest(const CatalogClient& client) {
  if (client.held_manifest) return *client.held_manifest;
  auto cache = load_cache_not_older_than_builtin(client);
  if (cache) return std::move(cache->manifest);
  return builtin_catalog_manifest(client.builtin);
}

Result<CatalogSnapshot> cached_native_snapshot(const CatalogClient& client, std::string_view code) {
  if (!detail::is_catalog_code(code)) return fail("invalid catalog code");
  CatalogManifest in_force;
  if (client.held_manifest) {
    in_force = *client.held_manifest;
  } else {
    auto cache = load_cache_not_older_than_builtin(client);
    if (!cache) return fail(cache.error());
    in_force = std::move(cache->manifest);
  }
  const CatalogSet* set = find_catalog_set(in_force, code);
  if (set == nullptr) return fail("catalog set not found: " + std::string(code));
  if (!is_usable_by_client(*set)) return fail("catalog set " + std::string(code) + " is unavailable for this client");
  if (auto fetched = client.fetched_snapshots.find(snapshot_key(set->code, kNativePlatform, set->source_revision));
      fetched != client.fetched_snapshots.end()) {
    CatalogSnapshot copy = fetched->second;
    copy.source = SnapshotSource::remote;
    return copy;
  }

  auto loaded = load_cache_record(client);
  if (!loaded) return fail(loaded.error());
  const CacheSnapshot* cached = find_native(loaded->record, set->code, set->source_revision);
  if (cached == nullptr) return fail("cached native snapshot missing");
  bool has_manifest = !cached->manifest_text.empty();
  bool has_signature = !cached->signature.empty();
  if (has_manifest != has_signature) return fail("cached snapshot has an incomplete manifest receipt");
  if (has_manifest) {
    auto receipt = verify_manifest_signature(cached->manifest_text, cached->signature, client.public_key);
    if (!receipt) return fail(receipt.error());
    const CatalogSet* listed = find_set(*receipt, set->code, set->source_revision);
    if (listed == nullptr) return fail("cached snapshot receipt does not contain the current entry");
    if (!same_catalog_entry(*listed, *set) || !same_catalog_entry(*listed, cached->entry)) {
      return fail("cached snapshot entry does not match its signed receipt");
    }
  }
  auto snapshot = build_catalog_snapshot(*set, kNativePlatform, cached->power_text, cached->metadata_text);
  if (!snapshot) return fail(snapshot.error());
  snapshot->source = SnapshotSource::cache;
  return snapshot;
}

Result<CatalogSnapshot> load_historical_snapshot(const CatalogClient& client, std::string_view code,
                                                 std::string_view source_revision) {
  if (!detail::is_catalog_code(code)) return fail("invalid catalog code");
  if (!util::is_lower_hex(source_revision, 64)) return fail("invalid historical source_revision");
  auto loaded = load_cache_record(client);
  if (!loaded) return fail(loaded.error());
  const CacheSnapshot* cached = find_native(loaded->record, code, source_revision);
  if (cached == nullptr) return fail("historical native snapshot missing");
  if (cached->manifest_text.empty() || cached->signature.empty()) {
    return fail("historical snapshot has no authenticated manifest receipt");
  }
  auto receipt = verify_manifest_signature(cached->manifest_text, cached->signature, client.public_key);
  if (!receipt) return fail(receipt.error());
  const CatalogSet* listed = find_set(*receipt, code, source_revision);
  if (listed == nullptr) return fail("historical receipt does not contain the requested entry");
  if (!same_catalog_entry(*listed, cached->entry)) return fail("historical snapshot entry does not match its signed receipt");
  auto snapshot = build_catalog_snapshot(*listed, kNativePlatform, cached->power_text, cached->metadata_text);
  if (!snapshot) return fail(snapshot.error());
  snapshot->source = SnapshotSource::cache;
  return snapshot;
}

bool same_catalog_entry(const CatalogSet& a, const CatalogSet& b) { return write_catalog_set(a) == write_catalog_set(b); }

void remove_cache_snapshots(std::vector<CacheSnapshot>& snapshots, std::string_view key) {
  std::erase_if(snapshots, [&](const CacheSnapshot& snapshot) { return snapshot_key(snapshot) == key; });
}


}  // namespace quor::draft::catalog

/*
 * Downloads the signed catalog over HTTP and decides which snapshot of a set a client gets. Each
 * transfer goes through catalog_http_get, which applies the path, status, size and encoding rules.
 * refresh_remote_catalog verifies a fresh manifest, holds it against those already known,
 * downloads each usable set, and replaces what the client holds only once all of that has
 * succeeded; the cache file comes last. native_snapshot_for serves one set and falls back from
 * source to source, without adding its download to the client.
 */
#include "draft/catalog/remote_catalog.h"

#include <algorithm>
#include <optional>

#include "draft/catalog/bundled_catalog.h"
#include "draft/catalog/catalog_cache.h"
#include "draft/catalog/catalog_text.h"
#include "draft/catalog/manifest_signature.h"
#include "util/unicode.h"

namespace quor::draft::catalog {

namespace {

bool is_plain_piece(std::string_view piece) {
  return !piece.empty() && std::ranges::none_of(piece, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  });
}

std::string_view without_trailing_slashes(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return base;
}

// A manifest the download must not fall below, with its exact text.
struct KnownManifest {
  std::uint64_t generation = 0;
  std::string text;
};

// An equal generation is accepted only with identical text. Against a known generation 7, a fresh
// 6 is refused, 7 passes only as the same bytes, and 8 passes whatever its text.
bool refused_by(const CatalogManifest& fresh, std::string_view fresh_text, const KnownManifest& known) {
  return fresh.generation < known.generation || (fresh.generation == known.generation && fresh_text != known.text);
}

// A built-in record that does not load or verify gives nothing, so it adds no rollback limit
// instead of blocking the refresh.
std::optional<KnownManifest> verified_builtin(const CatalogClient& client) {
  auto bundled = load_bundled_catalog(client.builtin.record_text);
  if (!bundled) return std::nullopt;
  auto manifest = verify_manifest_signature(bundled->manifest_text, bundled->signature, client.public_key);
  if (!manifest) return std::nullopt;
  return KnownManifest{manifest->generation, std::move(bundled->manifest_text)};
}

}  // namespace

bool is_safe_catalog_path(std::string_view path) {
  if (!path.starts_with("/catalog/v1/")) return false;
  if (path.find("//") != std::string_view::npos || path.find("..") != std::string_view::npos) return false;
  if (path.find_first_of("%?#\\") != std::string_view::npos) return false;
  // Starts after the leading slash and tests each piece up to the next one. "/catalog/v1/a.json"
  // gives "catalog", "v1" and "a.json"; "/catalog/v1/" ends in an empty piece and is refused.
  std::size_t start = 1;
  for (;;) {
    std::size_t slash = path.find('/', start);
    std::string_view piece = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!is_plain_piece(piece)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Result<std::string> catalog_http_get(const CatalogTransfer& transfer, std::string_view base_url, std::string_view path,
                                     std::uint64_t limit) {
  if (!is_safe_catalog_path(path)) return fail("unsafe catalog URL path");
  util::HttpRequest request;
  request.method = util::HttpMethod::get;
  request.url = std::string(without_trailing_slashes(base_url)) + std::string(path);
  request.connect_time_limit = transfer.limits.connect;
  request.stall_time_limit = transfer.limits.stall;
  request.time_limit = transfer.limits.exchange;
  // A redirect could lead away from the checked path, so a 3xx reply is taken as it is and fails
  // the status test below.
  request.follow_redirects = false;
  // The status is judged before the size: an over-long body comes back cut and flagged.
  request.max_reply_bytes = static_cast<std::size_t>(limit);
  request.over_cap_is_reply = true;

  auto reply = transfer.transport->send(request);
  if (!reply) return fail("catalog request failed: " + reply.error());
  if (reply->status >= 400) return fail("catalog request failed: HTTP status " + std::to_string(reply->status));
  if (reply->status != 200) return fail("catalog HTTP status " + std::to_string(reply->status));
  // The size is compared as well as the flag, so the limit holds even when the transport hands
  // back a longer body without marking it.
  if (reply->body_over_cap || reply->body.size() > limit) return fail("catalog response exceeds size limit");
  if (!util::is_valid_utf8(reply->body)) return fail("catalog response is not UTF-8");
  return std::move(reply->body);
}

Result<CatalogSnapshot> fetch_native_snapshot(const CatalogTransfer& transfer, std::string_view base_url,
                                              const CatalogSet& entry) {
  // The sizes in the entry serve as download caps only. A shorter body passes catalog_http_get and
  // goes on to build_catalog_snapshot.
  auto power = catalog_http_get(transfer, base_url, entry.native.power.path, entry.native.power.bytes);
  if (!power) return fail(power.error());
  auto metadata = catalog_http_get(transfer, base_url, entry.native.metadata.path, entry.native.metadata.bytes);
  if (!metadata) return fail(metadata.error());
  return build_catalog_snapshot(entry, kNativePlatform, *power, *metadata);
}

Result<CatalogSnapshot> native_snapshot_for(const CatalogClient& client, std::string_view code) {
  if (!detail::is_catalog_code(code)) return fail("invalid catalog code");
  auto manifest = current_catalog_manifest(client);
  if (!manifest) return fail(manifest.error());
  const CatalogSet* set = find_catalog_set(*manifest, code);
  if (set == nullptr) return fail("catalog set not found: " + std::string(code));
  if (!is_usable_by_client(*set)) return fail("catalog set " + std::string(code) + " is unavailable for this client");

  // The key includes the source revision, so a snapshot downloaded for another revision of the set
  // is not served here. The copy leaves the client's own entry untouched.
  if (auto fetched = client.fetched_snapshots.find(snapshot_key(set->code, kNativePlatform, set->source_revision));
      fetched != client.fetched_snapshots.end()) {
    CatalogSnapshot copy = fetched->second;
    copy.source = SnapshotSource::remote;
    return copy;
  }
  // Errors from the download, the cache and the built-in catalog are dropped, since each one only
  // moves on to the next source; the caller sees just the closing message.
  if (auto downloaded = fetch_native_snapshot(client.transfer, client.base_url, *set)) {
    downloaded->source = SnapshotSource::remote;
    return downloaded;
  }
  if (auto cached = cached_native_snapshot(client, code)) return cached;
  if (auto builtin = builtin_catalog_snapshot(code, kNativePlatform, client.builtin)) return builtin;
  return fail("no valid native snapshot available for " + std::string(code));
}

Result<CatalogManifest> refresh_remote_catalog(CatalogClient& client) {
  auto manifest_text = catalog_http_get(client.transfer, client.base_url, kManifestPath, kMaxManifestBytes);
  if (!manifest_text) return fail(manifest_text.error());
  auto signature = catalog_http_get(client.transfer, client.base_url, kSignaturePath, kMaxSignatureBytes);
  if (!signature) return fail(signature.error());
  // No field of the manifest is used before the signature verifies; the generation, paths and
  // sizes below all come from this result.
  auto manifest = verify_manifest_signature(*manifest_text, *signature, client.public_key);
  if (!manifest) return fail(manifest.error());

  auto previous = load_cache_record(client);
  // What the download must not roll back: the client's own manifest, the cache's, the
  // built-in one, and the generation the caller already holds.
  std::vector<KnownManifest> known;
  if (client.held_manifest) known.push_back({client.held_manifest->generation, client.held_manifest_text});
  if (previous) known.push_back({previous->manifest.generation, previous->record.manifest_text});
  if (auto builtin = verified_builtin(client)) known.push_back(std::move(*builtin));
  bool below_floor = client.generation_floor && manifest->generation < *client.generation_floor;
  if (below_floor || std::ranges::any_of(known, [&](const KnownManifest& k) {
        return refused_by(*manifest, *manifest_text, k);
      })) {
    return fail("remote manifest is older or conflicts at the same generation");
  }

  std::vector<CacheSnapshot> cache_snapshots;
  // Only the snapshots are moved out; `previous` itself still counts as loaded, which the cache
  // step at the end relies on.
  if (previous) cache_snapshots = std::move(previous->record.snapshots);
  std::map<std::string, CatalogSnapshot> downloaded;
  for (const auto& set : manifest->sets) {
    if (!is_usable_by_client(set)) continue;
    auto snapshot = fetch_native_snapshot(client.transfer, client.base_url, set);
    if (!snapshot) return fail(snapshot.error());
    snapshot->source = SnapshotSource::remote;
    std::string key = snapshot_key(set.code, kNativePlatform, set.source_revision);
    // Clearing this key before the push lets the new snapshot replace the old one. Cached
    // snapshots under other keys are carried over.
    remove_cache_snapshots(cache_snapshots, key);
    cache_snapshots.push_back(CacheSnapshot{.generation = manifest->generation,
                                            .entry = set,
                                            .platform = std::string(kNativePlatform),
                                            .power_text = snapshot->power_text,
                                            .metadata_text = snapshot->metadata_text,
                                            .manifest_text = *manifest_text,
                                            .signature = *signature});
    downloaded.insert_or_assign(std::move(key), std::move(*snapshot));
  }

  // Every failing return lies above this point, so a refresh that breaks off halfway leaves the
  // client's held manifest and snapshots as they were. From here on the result is success whatever
  // happens to the cache.
  client.held_manifest = *manifest;
  client.held_manifest_text = *manifest_text;
  client.fetched_snapshots = std::move(downloaded);
  // A cache file that could not be loaded may still hold every snapshot downloaded
  // before, so it is never written over: it goes aside first, or the write waits.
  if (!previous && !set_unloadable_cache_aside(client, previous.error())) return manifest;
  // A cache that cannot be written does not fail the refresh; the next one tries again.
  (void)write_cache_record(client, CacheRecord{*manifest_text, *signature, std::move(cache_snapshots)});
  return manifest;
}

}  // namespace quor::draft::catalog

#pragma once

// The only part of the system that talks to the publisher's catalog endpoint: downloads
// the signed manifest and its signature, refuses a rollback or a conflicting manifest of
// the same generation, downloads the native payloads of every usable set, keeps the
// verified snapshots in the client and rewrites the catalog cache.

#include <cstdint>
#include <string>
#include <string_view>

#include "draft/catalog/catalog_client.h"
#include "draft/catalog/catalog_manifest.h"
#include "draft/catalog/catalog_snapshot.h"
#include "util/result.h"

namespace quor::draft::catalog {

inline constexpr std::string_view kManifestPath = "/catalog/v1/manifest.json";
inline constexpr std::string_view kSignaturePath = "/catalog/v1/manifest.sig";
inline constexpr std::uint64_t kMaxSignatureBytes = 256;

// Only plain paths under "/catalog/v1/": no "//", "..", "%", "?", "#" or backslash, and
// every piece non-empty ASCII without white space.
bool is_safe_catalog_path(std::string_view path);

// One guarded GET: the path rule, the time limits, no redirects, status 200 only, at most
// `limit` bytes of UTF-8 body.
Result<std::string> catalog_http_get(const CatalogTransfer& transfer, std::string_view base_url, std::string_view path,
                                     std::uint64_t limit);

// Downloads and checks the native payloads of one set entry. The snapshot's source is
// what build_catalog_snapshot gives; callers mark it "remote".
Result<CatalogSnapshot> fetch_native_snapshot(const CatalogTransfer& transfer, std::string_view base_url,
                                              const CatalogSet& entry);

// A set's native snapshot from the first source that has one: the client's own downloads,
// a fresh download, the cache, the built-in catalog.
Result<CatalogSnapshot> native_snapshot_for(const CatalogClient& client, std::string_view code);

// Downloads and verifies the catalog; on success the client holds the new manifest and
// snapshots and the cache file is rewritten (a failed write is not an error). A failure
// leaves the client and the cache file unchanged.
Result<CatalogManifest> refresh_remote_catalog(CatalogClient& client);

}  // namespace quor::draft::catalog

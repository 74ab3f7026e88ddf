#pragma once

// The signed catalog manifest: the publisher's description of the whole card catalog,
// one entry per set with the addresses, digests and sizes of its payloads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quor::draft::catalog {

// What this client supports of a set entry.
inline constexpr std::uint32_t kClientSchema = 1;
inline constexpr std::string_view kClientCapability = "limited-v1";

// The largest payload a reference may announce, and the largest the client accepts.
inline constexpr std::uint64_t kMaxPayloadBytes = 8'388'608;

inline constexpr std::string_view kNativePlatform = "native";
inline constexpr std::string_view kBrowserPlatform = "browser";

struct PayloadRef {
  std::string path;    // "/catalog/v1/releases/<release>/<SET>/<platform>-<kind>.json"
  std::string sha256;  // of the payload's bytes, 64 lowercase hex characters
  std::uint64_t bytes = 0;

  bool operator==(const PayloadRef&) const = default;
};

struct PlatformRefs {
  std::uint64_t identity_count = 0;  // card identities the platform's payloads list
  PayloadRef power;
  PayloadRef metadata;

  bool operator==(const PlatformRefs&) const = default;
};

struct CatalogSet {
  std::string code;
  std::string name;
  std::string released;  // "%Y-%m-%d"
  std::string art;
  std::vector<std::string> formats;
  std::string status;  // "reviewed" and "provisional" are usable
  bool recommended = false;
  std::string source_revision;  // 64 lowercase hex characters
  std::string methodology_version;
  std::vector<std::string> required_capabilities;
  std::uint32_t minimum_schema = 0;
  std::uint64_t card_count = 0;
  PlatformRefs native;
  PlatformRefs browser;

  bool operator==(const CatalogSet&) const = default;
};

struct CatalogManifest {
  std::uint32_t schema_version = 0;
  std::uint64_t generation = 0;
  std::string published_at;  // RFC 3339 in UTC, kept as signed
  std::vector<CatalogSet> sets;

  bool operator==(const CatalogManifest&) const = default;
};

// Strict readers: one JSON object with every declared key exactly once and no other key;
// errors name the field and where reading stopped ("missing field `sets` at line 1 column
// 80"). Only the signature check reads a manifest, after the signature has passed.
Result<CatalogManifest> read_catalog_manifest(std::string_view text);
Result<CatalogSet> read_catalog_set(std::string_view text);

// Compact JSON with every key in declaration order; reads back to an equal entry. Two
// entries are the same entry exactly when their written texts are equal.
std::string write_catalog_set(const CatalogSet& entry);

// The checks every verified manifest must pass; the first failure is the result.
Status validate_catalog_manifest(const CatalogManifest& manifest);
Status validate_platform_refs(std::string_view code, std::string_view platform, const PlatformRefs& refs);

// A catalog text: at most `max_bytes` bytes, not blank, no control character anywhere.
// Fails with "invalid <label>".
Status check_catalog_text(std::string_view text, std::string_view label, std::size_t max_bytes);

// A payload reference of the content-addressed form for this set, platform and kind
// ("power" or "metadata"). Fails with "invalid immutable payload reference <path>".
Status check_immutable_payload_ref(std::string_view code, std::string_view platform, std::string_view kind,
                                   const PayloadRef& ref);

// Whether this client can use the entry: schema, capabilities and review status.
bool is_usable_by_client(const CatalogSet& entry);

// The first set of the manifest, in manifest order, whose code is exactly `code`; none
// when there is no such set.
const CatalogSet* find_catalog_set(const CatalogManifest& manifest, std::string_view code);

}  // namespace quor::draft::catalog

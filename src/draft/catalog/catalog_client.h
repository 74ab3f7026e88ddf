#pragma once

// The catalog client: a short-lived value that reaches the publisher's catalog endpoint,
// the catalog cache file in its folder and the built-in catalog. Each user (the service's
// start, each refresh pass, each historical lookup) makes its own and drops it when done.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "draft/catalog/bundled_catalog.h"
#include "draft/catalog/catalog_manifest.h"
#include "draft/catalog/catalog_snapshot.h"
#include "util/http_client.h"

namespace quor::draft::catalog {

// The publisher's catalog endpoint. No catalog server is deployed yet, so a refresh fails
// and the cache or the built-in catalog serves.
inline constexpr std::string_view kDefaultCatalogBaseUrl = "https://catalog.quor.invalid";

// Time limits of every catalog request.
struct CatalogTransferLimits {
  std::chrono::milliseconds connect{3'000};
  // A read or write that moves nothing for this long ends the request.
  std::chrono::seconds stall{5};
  // The whole exchange, so that a trickling server cannot hold a refresh forever.
  std::chrono::milliseconds exchange{120'000};
};

// How catalog requests are sent.
struct CatalogTransfer {
  util::HttpTransport* transport = nullptr;  // not owned; must outlive the client
  CatalogTransferLimits limits;
};

// Everything a client needs besides its folder; the program's values by default, tests
// give a loopback server, a throwaway key and their own built-in record.
struct CatalogSettings {
  std::string base_url{kDefaultCatalogBaseUrl};
  BuiltinCatalogSource builtin = embedded_catalog_source();  // its key verifies everything
  CatalogTransfer transfer{&util::default_http_transport(), {}};
};

struct CatalogClient {
  std::filesystem::path cache_dir;
  std::string base_url;
  std::string public_key;  // trimmed
  std::optional<CatalogManifest> held_manifest;
  std::string held_manifest_text;
  // Snapshot key ("<code>-<platform>-<source revision>") -> snapshot downloaded by this client.
  std::map<std::string, CatalogSnapshot> fetched_snapshots;

  BuiltinCatalogSource builtin;
  CatalogTransfer transfer;
  // The generation the caller already holds: a download below it is refused and never
  // written to the cache. None: no floor besides the cache and the built-in catalog.
  std::optional<std::uint64_t> generation_floor;
};

// A client for the folder; does no input or output.
CatalogClient catalog_client_new(std::filesystem::path cache_dir, const CatalogSettings& settings = {});

}  // namespace quor::draft::catalog

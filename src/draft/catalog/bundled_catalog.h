#pragma once

// The signed catalog compiled into the program: the last fallback of the catalog service.
// Nothing of it is trusted for being built in: every use parses the embedded record anew
// and checks it exactly like downloaded data.

#include <map>
#include <string>
#include <string_view>

#include "draft/catalog/catalog_manifest.h"
#include "draft/catalog/catalog_snapshot.h"
#include "util/result.h"

namespace quor::draft::catalog {

struct BundledCatalog {
  std::string manifest_text;                    // exactly as signed
  std::string signature;                        // 128 hex characters
  std::map<std::string, std::string> payloads;  // payload path -> payload text
};

// Where the built-in catalog comes from: the record text and the catalog public key text.
// The program uses the embedded pair; tests give their own, signed with a throwaway key.
struct BuiltinCatalogSource {
  std::string_view record_text;
  std::string_view public_key;
};

// The catalog public key the program carries (64 hex characters and a line end).
std::string_view catalog_public_key();

// The program's embedded record and key.
BuiltinCatalogSource embedded_catalog_source();

// Reads a record: one JSON object with exactly `manifest_text`, `signature` and `payloads`.
Result<BundledCatalog> load_bundled_catalog(std::string_view record_text);

// The verified manifest of the built-in catalog.
Result<CatalogManifest> builtin_catalog_manifest(const BuiltinCatalogSource& source = embedded_catalog_source());

// The verified snapshot of one built-in set for one platform, with the source "bundled".
Result<CatalogSnapshot> builtin_catalog_snapshot(std::string_view code, std::string_view platform,
                                                 const BuiltinCatalogSource& source = embedded_catalog_source());

}  // namespace quor::draft::catalog

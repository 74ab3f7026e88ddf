#pragma once

#include <cstddef>
#include <string_view>

#include "draft/catalog/catalog_manifest.h"
#include "util/result.h"

namespace quor::draft::catalog {

// The largest manifest text that is ever verified or read.
inline constexpr std::size_t kMaxManifestBytes = 262'144;

// The only way a manifest enters the system. Checks the manifest's size, the forms of the
// key (64 lowercase hex characters) and the signature (128), that the key is a curve
// point, then the strict Ed25519 signature over the manifest's exact bytes; only then
// reads the manifest and runs validate_catalog_manifest. Key and signature may carry
// white space at either end; the manifest text is used exactly as given.
Result<CatalogManifest> verify_manifest_signature(std::string_view manifest_text, std::string_view signature_text,
                                                  std::string_view public_key_text);

}  // namespace quor::draft::catalog

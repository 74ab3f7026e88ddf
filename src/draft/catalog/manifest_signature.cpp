/*
 * Decodes the key and signature from hex, checks the signature, and only then hands the text to
 * the JSON reader, so unsigned input never reaches the parser. Each stage returns its own error
 * and the first failure ends the call.
 */
#include "draft/catalog/manifest_signature.h"

#include <algorithm>
#include <optional>

#include "draft/catalog/catalog_text.h"
#include "draft/catalog/ed25519.h"
#include "util/hashing.h"
#include "util/unicode.h"

namespace quor::draft::catalog {

namespace {

// N counts bytes, so the text must hold 2 * N characters once trimmed: 64 for a key, 128 for a
// signature.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_hex_field(std::string_view text) {
  text = util::trim_white_space(text);
  if (!util::is_lower_hex(text, 2 * N)) return std::nullopt;
  auto bytes = util::hex_decode(text, util::HexLetters::lower_only);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  // The size test above guarantees exactly N bytes, so the copy fills the array and cannot run
  // past it.
  std::ranges::copy(*bytes, out.begin());
  return out;
}

}  // namespace

Result<CatalogManifest> verify_manifest_signature(std::string_view manifest_text, std::string_view signature_text,
                                                  std::string_view public_key_text) {
  if (manifest_text.size() > kMaxManifestBytes) return fail("manifest exceeds 256 KiB");
  auto key = decode_hex_field<32>(public_key_text);
  if (!key) return fail("invalid public key hex");
  auto signature = decode_hex_field<64>(signature_text);
  if (!signature) return fail("invalid signature hex");
  // Tested apart from the signature so that a bad key is reported as such and not as a failed
  // verification.
  if (!detail::is_curve_point_encoding(*key)) return fail("invalid public key: signature error");
  if (!detail::verify_ed25519_strict(*signature, manifest_text, *key)) {
    return fail("manifest signature verification failed");
  }
  auto manifest = read_catalog_manifest(manifest_text);
  if (!manifest) return fail("invalid manifest: " + manifest.error());
  if (auto ok = validate_catalog_manifest(*manifest); !ok) return fail(ok.error());
  return manifest;
}

}  // namespace quor::draft::catalog

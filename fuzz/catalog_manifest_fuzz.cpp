// The catalog manifest reader behind its signature check. The input is the manifest
// text, signed here with a throwaway key so that verification passes and the strict
// reader and the manifest checks run; a stray signature and key text from the input's
// tail exercise the signature and key forms.
#include <sodium.h>

#include <array>
#include <string>

#include "draft/catalog/catalog_manifest.h"
#include "draft/catalog/manifest_signature.h"
#include "fuzz/fuzz_input.h"

namespace catalog = quor::draft::catalog;

namespace {

std::string hex(const unsigned char* bytes, size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, size);
  out.pop_back();
  return out;
}

struct ThrowawayKey {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  std::string public_hex;
  ThrowawayKey() {
    if (sodium_init() < 0) std::abort();
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    seed.fill(7);
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
    public_hex = hex(public_key.data(), public_key.size());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ThrowawayKey key;
  std::string_view text = quor::fuzz::as_text(data, size);

  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, data, size, key.secret_key.data());
  if (auto manifest = catalog::verify_manifest_signature(text, hex(signature.data(), signature.size()), key.public_hex)) {
    for (const catalog::CatalogSet& entry : manifest->sets) {
      (void)catalog::is_usable_by_client(entry);
      auto again = catalog::read_catalog_set(catalog::write_catalog_set(entry));
      if (!again || !(*again == entry)) std::abort();  // a written entry reads back equal
    }
  }
  if (auto entry = catalog::read_catalog_set(text)) (void)catalog::validate_platform_refs(entry->code, "native", entry->native);

  // Signature and key texts of any shape, over the input's start.
  const size_t split = text.size() / 2;
  (void)catalog::verify_manifest_signature(text.substr(0, split), text.substr(split), key.public_hex);
  (void)catalog::verify_manifest_signature(text.substr(0, split), hex(signature.data(), signature.size()),
                                           text.substr(split));
  return 0;
}

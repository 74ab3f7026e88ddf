/*
 * Makes throwaway minisign keys and signature files with libsodium, so tests can sign data at run
 * time. make_minisign_key_pair fills a pair with raw bytes, its methods write the public key in
 * text form, and minisign_signature_file signs with the secret half. Call make_minisign_key_pair
 * first, as it also starts libsodium.
 */
#include "support/minisign_signer.h"

#include <sodium.h>

#include <stdexcept>

#include "util/hashing.h"

namespace quor::testing {
namespace {

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Returns the raw 64-byte signature. libsodium takes no length for the key, so secret_key must
// hold all 64 bytes.
std::string sign(std::string_view message, const std::string& secret_key) {
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes_of(message), message.size(),
                       bytes_of(secret_key));
  return signature;
}

// The key id as the tool prints it: the 8 bytes as a little-endian number in hex.
std::string printed_key_id(const std::string& key_id) {
  // Bytes 01 02 03 04 05 06 07 08 print as 0807060504030201.
  std::string reversed(key_id.rbegin(), key_id.rend());
  std::string hex = util::hex_encode(reversed);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

}  // namespace

std::string base64_text(std::string_view bytes) { return util::base64_encode(bytes); }

std::string MinisignKeyPair::public_key_file() const {
  // The key line encodes 2 + 8 + 32 = 42 bytes, which gives 56 characters without padding.
  return "untrusted comment: minisign public key " + printed_key_id(key_id) + "\n" +
         base64_text("Ed" + key_id + public_key) + "\n";
}

std::string MinisignKeyPair::public_key_text() const {
  std::string text = base64_text(public_key_file());
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

MinisignKeyPair make_minisign_key_pair() {
  // A repeated call returns 1, which is fine; only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  MinisignKeyPair pair;
  // The strings get their full size first because libsodium writes straight into their buffers.
  pair.key_id.resize(8);
  randombytes_buf(pair.key_id.data(), pair.key_id.size());
  pair.public_key.resize(crypto_sign_PUBLICKEYBYTES);
  pair.secret_key.resize(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.public_key.data()),
                      reinterpret_cast<unsigned char*>(pair.secret_key.data()));
  return pair;
}

std::string minisign_signature_file(std::string_view bytes, const MinisignKeyPair& key,
                                    const MinisignSignOptions& options) {
  std::string signature;
  if (options.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // No key is passed, and the full 64-byte digest is what gets signed instead of the bytes.
    crypto_generichash(digest, sizeof digest, bytes_of(bytes), bytes.size(), nullptr, 0);
    signature = sign(std::string_view(reinterpret_cast<char*>(digest), sizeof digest), key.secret_key);
  } else {
    signature = sign(bytes, key.secret_key);
  }
  // The second signature covers the raw first signature followed by the trusted comment, so
  // changing either one breaks it.
  std::string global = sign(signature + options.trusted_comment, key.secret_key);
  return "untrusted comment: signature from minisign secret key\n" +
         base64_text((options.prehashed ? "ED" : "Ed") + key.key_id + signature) + "\n" +
         "trusted comment: " + options.trusted_comment + "\n" + base64_text(global) + "\n";
}

}  // namespace quor::testing

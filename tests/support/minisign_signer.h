#pragma once

#include <string>
#include <string_view>

namespace quor::testing {

// A throwaway Ed25519 key pair made at run time, in the minisign formats.
struct MinisignKeyPair {
  std::string key_id;      // 8 bytes
  std::string public_key;  // 32 bytes
  std::string secret_key;  // 64 bytes

  // The public-key file: "untrusted comment: ..." and the base64 key line.
  std::string public_key_file() const;
  // The form the update settings hold: the base64 of that file, without padding.
  std::string public_key_text() const;
};

MinisignKeyPair make_minisign_key_pair();

struct MinisignSignOptions {
  bool prehashed = true;              // "ED": BLAKE2b-512 of the bytes is signed; else "Ed"
  std::string trusted_comment = "version:0.4.3";
};

// The complete text of a signature file for `bytes`, as the signing tool writes it.
std::string minisign_signature_file(std::string_view bytes, const MinisignKeyPair& key,
                                    const MinisignSignOptions& options = {});

// Standard base64 with padding, as a manifest's `signature` carries a signature file.
std::string base64_text(std::string_view bytes);

}  // namespace quor::testing

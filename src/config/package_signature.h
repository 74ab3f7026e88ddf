#pragma once

#include <string>
#include <string_view>

#include "config/app_config.h"
#include "util/result.h"

namespace quor::config {

// A detached signature file in the minisign format: an untrusted comment line, the
// signature line (base64 of a two-letter algorithm, the 8-byte key id and the
// 64-byte Ed25519 signature), the trusted comment line and the global signature
// line (base64 of the signature over the first signature and the trusted comment).
struct PackageSignature {
  std::string algorithm;          // "ED": the bytes are signed through BLAKE2b-512; "Ed": as they are
  std::string key_id;             // 8 bytes
  std::string signature;          // 64 bytes
  std::string trusted_comment;    // the text after "trusted comment: "
  std::string global_signature;   // 64 bytes
};

// Reads the text of a signature file. Fails on any other shape.
Result<PackageSignature> parse_package_signature(std::string_view file_text);

// Checks `bytes` against the signature file `file_text` with `key`: same key id, a
// signature that verifies (either algorithm) and a global signature that binds the
// trusted comment. Answers the trusted comment, which only the key's holder can
// have written.
Result<std::string> verify_package(std::string_view bytes, std::string_view file_text, const UpdateKey& key);

// Whether a trusted comment names this release: one of its blank-separated words is
// exactly "version:" followed by `version`, and no word names another version.
bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version);

}  // namespace quor::config

#include "config/package_signature.h"

#include <sodium.h>

#include <vector>

#include "util/hashing.h"

namespace quor::config {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr size_t kSignatureLineBytes = 2 + 8 + crypto_sign_BYTES;

// The lines of the file, each without its line end ("\n" or "\r\n"). A final
// line end is optional.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> decode(std::string_view base64) {
  auto bytes = util::base64_decode(base64);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

bool verifies(std::string_view signature, std::string_view message, const std::string& public_key) {
  return crypto_sign_verify_detached(bytes_of(signature), bytes_of(message), message.size(), bytes_of(public_key)) == 0;
}

}  // namespace

Result<PackageSignature> parse_package_signature(std::string_view file_text) {
  std::vector<std::string_view> lines = split_lines(file_text);
  if (lines.size() != 4) return fail("the signature file does not have four lines");
  if (!lines[0].starts_with(kUntrustedPrefix)) return fail("the signature file does not start with an untrusted comment");
  if (!lines[2].starts_with(kTrustedPrefix)) return fail("the signature file has no trusted comment");

  auto signature_line = decode(lines[1]);
  if (!signature_line || signature_line->size() != kSignatureLineBytes) return fail("the signature line is malformed");
  auto global = decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return fail("the global signature line is malformed");

  PackageSignature signature;
  signature.algorithm = signature_line->substr(0, 2);
  if (signature.algorithm != "ED" && signature.algorithm != "Ed") {
    return fail("unsupported signature algorithm");
  }
  signature.key_id = signature_line->substr(2, 8);
  signature.signature = signature_line->substr(10);
  signature.trusted_comment = lines[2].substr(kTrustedPrefix.size());
  signature.global_signature = std::move(*global);
  return signature;
}

Result<std::string> verify_package(std::string_view bytes, std::string_view file_text, const UpdateKey& key) {
  if (sodium_init() < 0) return fail("the crypto library cannot start");
  auto signature = parse_package_signature(file_text);
  if (!signature) return fail(signature.error());
  if (signature->key_id != key.key_id) return fail("the package is signed with another key");

  if (signature->algorithm == "ED") {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes_of(bytes), bytes.size(), nullptr, 0);
    std::string_view message(reinterpret_cast<const char*>(digest), sizeof digest);
    if (!verifies(signature->signature, message, key.public_key)) return fail("the package signature does not verify");
  } else if (!verifies(signature->signature, bytes, key.public_key)) {
    return fail("the package signature does not verify");
  }

  std::string signed_comment = signature->signature + signature->trusted_comment;
  if (!verifies(signature->global_signature, signed_comment, key.public_key)) {
    return fail("the trusted comment's signature does not verify");
  }
  return signature->trusted_comment;
}

bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version) {
  constexpr std::string_view kKey = "version:";
  bool named = false;
  size_t start = 0;
  while (start < trusted_comment.size()) {
    size_t end = trusted_comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    std::string_view word = trusted_comment.substr(start, end - start);
    if (word.starts_with(kKey)) {
      if (word.substr(kKey.size()) != version) return false;
      named = true;
    }
    start = end + 1;
  }
  return named;
}

}  // namespace quor::config

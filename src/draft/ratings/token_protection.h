#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quor::draft::ratings {

// Keeps a secret unreadable at rest for anyone who does not hold the user's key.
//
// The key is 32 random bytes in a file of its own (mode 0600), created once on first
// use and never overwritten; it is never part of the program. A protected secret is
// the base64 text (standard alphabet, padded) of a fresh 24-byte nonce followed by
// the secret sealed with libsodium's secretbox (XSalsa20-Poly1305) under that key.

// The name of the key file, kept in the application data folder beside the settings.
inline constexpr std::string_view kTokenKeyFileName = "token.key";

// Protects `secret` with the key in `key_file`, creating the key file (and nothing
// else) when it does not exist. Fails when the key cannot be created or read, and
// refuses a key file that is a link, not a regular file, owned by another user or open
// to other users, with an error saying so; the error never contains the secret.
Result<std::string> protect_token(const std::filesystem::path& key_file, std::string_view secret);

// Recovers a secret made by protect_token() with the same key. None when `stored` is
// not base64 text, when the key file is missing, unreadable or refused as above (it is
// never created here), or when the text was not sealed under this key.
std::optional<std::string> unprotect_token(const std::filesystem::path& key_file, std::string_view stored);

}  // namespace quor::draft::ratings

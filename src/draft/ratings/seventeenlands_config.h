#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quor::draft::ratings {

// The uploader's saved settings, kept in `17lands.json` in the application data folder.
struct SeventeenLandsConfig {
  bool enabled = false;
  std::string token;                      // the user's client token, a secret
  std::optional<std::string> executable;  // none: the default program
  bool operator==(const SeventeenLandsConfig&) const = default;
};

inline constexpr std::string_view kSeventeenLandsConfigFileName = "17lands.json";

// The longest token text a save accepts. A client token is a UUID of 36 characters;
// the slack lets a save while upload is off keep a mistyped token for later editing.
inline constexpr std::size_t kMaxTokenLength = 256;

// True for a client token in the form of a version-4 UUID: 36 characters, "-" at
// positions 8, 13, 18 and 23, hexadecimal digits elsewhere (either case), "4" at
// position 14 and one of 8, 9, a, b (either case) at position 19.
bool is_uuid_v4_token(std::string_view token);

// Reads the settings leniently: missing keys take their defaults and unknown keys are
// ignored, but a declared key of the wrong type or given twice, anything but white
// space after the object, or a file that is missing or not JSON gives all defaults.
// A token that `key_file` can unprotect is recovered; any other token text is taken
// as the token in plain text, as older files hold it. Never fails.
SeventeenLandsConfig read_seventeenlands_config(const std::filesystem::path& config_file,
                                                const std::filesystem::path& key_file);

// The same, but a file that is there and cannot be read as settings (anything that
// would give the defaults above besides a missing file) gives the reason as an error.
Result<SeventeenLandsConfig> read_seventeenlands_config_file(const std::filesystem::path& config_file,
                                                            const std::filesystem::path& key_file);

// Writes the settings with two-space indentation, the keys in the order enabled,
// token, executable, and a final line feed. A non-empty token is stored protected by
// `key_file` (created when missing). Settings that would make a file larger than the
// reader accepts are refused, writing nothing. Missing folders are created; the file is replaced
// through a flushed temporary file and readable by its owner only. The error text
// names the path and the system's reason, never the token.
Status write_seventeenlands_config(const std::filesystem::path& config_file, const std::filesystem::path& key_file,
                                   const SeventeenLandsConfig& config);

}  // namespace quor::draft::ratings

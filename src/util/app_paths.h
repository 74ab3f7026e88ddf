#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quor::util {

// The application data folder. With USERPROFILE set (the game's own platform, and
// what tests use): USERPROFILE/AppData/Roaming/Quor. Otherwise $XDG_DATA_HOME/Quor,
// else $HOME/.local/share/Quor, else the account's home folder from the password
// database. Never a path relative to the working folder. Creates nothing.
std::filesystem::path app_data_dir();

// The player's own settings in the data folder, which Quor reads and never writes:
// {"log_path": "/path/to/Player.log"} names the game's log.
inline constexpr const char* kSettingsFileName = "settings.json";

// The absolute `log_path` of the settings file in `data_dir`; none when the file is
// missing, unreadable, not a JSON object or has no such path.
std::optional<std::filesystem::path> settings_log_path(const std::filesystem::path& data_dir);

// The game's log file. QUOR_LOG_PATH when it is set (any value, an empty one too, is
// the path); else, with USERPROFILE set, USERPROFILE/AppData/LocalLow/Wizards Of The
// Coast/MTGA/Player.log; else the settings' log path; else the newest log the search
// over the game's Linux installs finds (game_install_search.h); else an empty path.
// Computed afresh on every call (the search reads folders only); creates nothing.
std::filesystem::path player_log_path();

// What the pages say when no log was found: where Quor looked, and how to name the log.
std::string log_search_hint();

}  // namespace quor::util

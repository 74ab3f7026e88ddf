#pragma once

#include <filesystem>
#include <vector>

namespace quor::util {

// The application data folder. With USERPROFILE set (the game's own platform, and
// what tests use): USERPROFILE/AppData/Roaming/Quor. Otherwise $XDG_DATA_HOME/Quor,
// else $HOME/.local/share/Quor, else the account's home folder from the password
// database. Never a path relative to the working folder. Creates nothing.
std::filesystem::path app_data_dir();

// The folders where a Steam installation may live, in the order they are tried:
// $HOME/.steam/steam, $HOME/.local/share/Steam and the Flatpak's
// $HOME/.var/app/com.valvesoftware.Steam/.local/share/Steam. Whether they exist is
// the caller's question. Empty without HOME.
std::vector<std::filesystem::path> steam_roots();

// The game's Steam id: its Proton prefix lies in steamapps/compatdata/<id>.
inline constexpr const char* kGameSteamAppId = "2141910";

// The game's log file. QUOR_LOG_PATH when it is set (any value, an empty one too, is
// the path); else, with USERPROFILE set, USERPROFILE/AppData/LocalLow/Wizards Of The
// Coast/MTGA/Player.log; else the log inside the game's Proton prefix under the first
// Steam root that exists, or under the first root when none does. Computed afresh on
// every call; creates nothing.
std::filesystem::path player_log_path();

}  // namespace quor::util

#pragma once

#include <filesystem>

namespace quor::util {

// The application data folder. With USERPROFILE set (the game's own platform, and
// what tests use): USERPROFILE/AppData/Roaming/Quor. Otherwise $XDG_DATA_HOME/Quor,
// else $HOME/.local/share/Quor, else the account's home folder from the password
// database. Never a path relative to the working folder. Creates nothing.
std::filesystem::path app_data_dir();

}  // namespace quor::util

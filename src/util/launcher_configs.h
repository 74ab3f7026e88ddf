#pragma once

// What the game launchers' own files say of where games are: pure readers of their
// texts, each refusing what it cannot read by giving nothing. Only absolute paths are
// taken: a relative one would be read against Quor's working folder.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quor::util {

// The library folders a Steam libraryfolders.vdf lists: the "path" of each block in its
// "libraryfolders" block, or, in the older form, a numbered key's own value. None for
// a text that is not well-formed.
std::vector<std::filesystem::path> steam_library_folders(std::string_view vdf_text);

struct LutrisGamePaths {
  std::optional<std::filesystem::path> prefix;   // the Wine prefix
  std::optional<std::filesystem::path> install;  // the game's folder
};

// From a Lutris game file (YAML): the `prefix` of its `game` section, and the game's
// folder: its `working_dir`, else the folder of its `exe`. Plain and quoted values.
LutrisGamePaths lutris_game_paths(std::string_view yml_text);

// The `winePrefix` of every game of a Heroic GamesConfig file (an object of games by
// their ids).
std::vector<std::filesystem::path> heroic_wine_prefixes(std::string_view json_text);

// The `install_path` of every game of the Epic store's installed.json (an object of
// games by their ids), as Heroic's store helper keeps it.
std::vector<std::filesystem::path> epic_install_folders(std::string_view json_text);

}  // namespace quor::util

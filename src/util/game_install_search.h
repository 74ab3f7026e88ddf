#pragma once

// Where the game is installed on this machine: one search over the usual Linux
// installs, used for the game's log and for its card database alike.
//
// - Steam (Proton): the roots ~/.steam/steam, ~/.steam/debian-installation,
//   ~/.local/share/Steam, the Flatpak's and the snap's, and every library that a root's
//   libraryfolders.vdf lists. The game's prefix is steamapps/compatdata/2141910/pfx of
//   the library that holds it, its install folder steamapps/common/MTGA.
// - Wine prefixes: WINEPREFIX, ~/.wine; Lutris (each game file's prefix, ~/Games/*);
//   Bottles (each bottle, also the Flatpak's); Heroic (each GamesConfig file's
//   winePrefix, also the Flatpak's, and ~/Games/Heroic/Prefixes/* and */*). A folder is
//   a prefix when it holds drive_c, or holds pfx/drive_c (Proton's form).
//
// The search reads folders and the launchers' small files only: it creates and changes
// nothing. Every folder that cannot be read (missing, no access, a link loop) is passed
// over, and each folder is taken once however many links lead to it.

#include <filesystem>
#include <optional>
#include <vector>

namespace quor::util {

// The game's Steam id: its Proton prefix lies in steamapps/compatdata/<id>.
inline constexpr const char* kGameSteamAppId = "2141910";

// What the search starts from: the environment's values, none where unset (relative
// values count as unset).
struct GameSearchRoots {
  std::optional<std::filesystem::path> home;             // HOME
  std::optional<std::filesystem::path> wine_prefix;      // WINEPREFIX
  std::optional<std::filesystem::path> config_home;      // XDG_CONFIG_HOME, else ~/.config
  std::optional<std::filesystem::path> data_home;        // XDG_DATA_HOME, else ~/.local/share
};

// HOME, WINEPREFIX, XDG_CONFIG_HOME and XDG_DATA_HOME of this process.
GameSearchRoots game_search_roots_from_environment();

struct GameInstalls {
  std::vector<std::filesystem::path> prefixes;         // Wine prefixes (each holds drive_c)
  std::vector<std::filesystem::path> install_folders;  // folders that may hold the game
};

// Every prefix and install folder found, each once, in the order of the list above.
GameInstalls find_game_installs(const GameSearchRoots& roots);

// The game's logs that exist in the prefixes:
// drive_c/users/<any user>/AppData/LocalLow/Wizards Of The Coast/MTGA/Player.log.
std::vector<std::filesystem::path> game_logs(const GameInstalls& installs);

// The one written last (ties go to the path sorting last); none when there is none.
std::optional<std::filesystem::path> newest_game_log(const GameSearchRoots& roots);

// The folders that may hold the game's card database: MTGA_Data/Downloads/Raw of each
// install folder, and of the game's own installer's and the Epic store's folders under
// each prefix's Program Files and Program Files (x86).
std::vector<std::filesystem::path> game_card_database_folders(const GameSearchRoots& roots);

}  // namespace quor::util

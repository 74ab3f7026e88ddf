#include "util/game_install_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "util/file_read.h"
#include "util/launcher_configs.h"

namespace quor::util {
namespace {

namespace fs = std::filesystem;

// Far above any launcher file that names a game's folders.
constexpr size_t kMaxLauncherFileBytes = 1024 * 1024;

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return std::nullopt;
  return fs::path(value);
}

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Folders in the order they were found, each taken once: a second path to the same
// folder (a link, a library listed twice) is dropped. Only folders that exist are taken;
// a link loop or a folder that cannot be reached is not.
class FolderList {
 public:
  bool add(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (!seen_.emplace(info.st_dev, info.st_ino).second) return false;
    folders_.push_back(path);
    return true;
  }
  const std::vector<fs::path>& folders() const { return folders_; }
  std::vector<fs::path> take() { return std::move(folders_); }

 private:
  std::vector<fs::path> folders_;
  std::set<std::pair<dev_t, ino_t>> seen_;
};

// The entries of a folder that are folders (links followed), or files whose name ends
// with `extension`, sorted by name; none when the folder cannot be listed.
std::vector<fs::path> entries_of(const fs::path& folder, std::string_view extension = {}) {
  std::vector<fs::path> found;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return found;
  for (fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    const fs::path& path = entries->path();
    std::error_code kind_error;
    if (extension.empty() ? entries->is_directory(kind_error)
                          : (entries->is_regular_file(kind_error) && path.extension() == extension)) {
      found.push_back(path);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string read_launcher_file(const fs::path& path) {
  auto text = read_regular_file(path, kMaxLauncherFileBytes, Links::follow);
  return text ? std::move(*text) : std::string();
}

// A prefix folder, or one whose pfx sub-folder is the prefix (Proton's form).
void add_prefix(FolderList& prefixes, const fs::path& candidate) {
  if (is_folder(candidate / "drive_c")) prefixes.add(candidate);
  else if (is_folder(candidate / "pfx" / "drive_c")) prefixes.add(candidate / "pfx");
}

void search_steam(const GameSearchRoots& roots, FolderList& prefixes, FolderList& installs) {
  std::vector<fs::path> candidates;
  if (roots.home) {
    const fs::path& home = *roots.home;
    candidates = {home / ".steam/steam",
                  home / ".steam/debian-installation",
                  home / ".local/share/Steam",
                  home / ".var/app/com.valvesoftware.Steam/.local/share/Steam",
                  home / ".var/app/com.valvesoftware.Steam/data/Steam",
                  home / "snap/steam/common/.local/share/Steam"};
  }
  if (roots.data_home) candidates.push_back(*roots.data_home / "Steam");
  FolderList steam_roots;
  for (const fs::path& root : candidates) steam_roots.add(root);
  // Every root is a library of its own; the libraries its lists name follow it.
  FolderList libraries;
  for (const fs::path& root : steam_roots.folders()) {
    libraries.add(root);
    for (const char* list : {"steamapps/libraryfolders.vdf", "config/libraryfolders.vdf"}) {
      for (const fs::path& library : steam_library_folders(read_launcher_file(root / list))) libraries.add(library);
    }
  }
  for (const fs::path& library : libraries.folders()) {
    add_prefix(prefixes, library / "steamapps/compatdata" / kGameSteamAppId);
    installs.add(library / "steamapps/common/MTGA");
  }
}

void search_lutris(const GameSearchRoots& roots, FolderList& prefixes, FolderList& installs) {
  std::vector<fs::path> game_lists;
  if (roots.config_home) game_lists.push_back(*roots.config_home / "lutris/games");
  if (roots.data_home) game_lists.push_back(*roots.data_home / "lutris/games");
  if (roots.home) {
    game_lists.push_back(*roots.home / ".var/app/net.lutris.Lutris/config/lutris/games");
    game_lists.push_back(*roots.home / ".var/app/net.lutris.Lutris/data/lutris/games");
  }
  for (const fs::path& list : game_lists) {
    for (const fs::path& game : entries_of(list, ".yml")) {
      const LutrisGamePaths paths = lutris_game_paths(read_launcher_file(game));
      if (paths.prefix) add_prefix(prefixes, *paths.prefix);
      if (paths.install) installs.add(*paths.install);
    }
  }
  if (roots.home) {
    for (const fs::path& game : entries_of(*roots.home / "Games")) add_prefix(prefixes, game);
  }
}

void search_bottles(const GameSearchRoots& roots, FolderList& prefixes) {
  std::vector<fs::path> bottle_lists;
  if (roots.data_home) bottle_lists.push_back(*roots.data_home / "bottles/bottles");
  if (roots.home) bottle_lists.push_back(*roots.home / ".var/app/com.usebottles.bottles/data/bottles/bottles");
  for (const fs::path& list : bottle_lists) {
    for (const fs::path& bottle : entries_of(list)) add_prefix(prefixes, bottle);
  }
}

void search_heroic(const GameSearchRoots& roots, FolderList& prefixes, FolderList& installs) {
  std::vector<fs::path> config_folders;
  if (roots.config_home) config_folders.push_back(*roots.config_home);
  if (roots.home) config_folders.push_back(*roots.home / ".var/app/com.heroicgameslauncher.hgl/config");
  for (const fs::path& config : config_folders) {
    for (const fs::path& game : entries_of(config / "heroic/GamesConfig", ".json")) {
      for (const fs::path& prefix : heroic_wine_prefixes(read_launcher_file(game))) add_prefix(prefixes, prefix);
    }
    for (const char* installed : {"heroic/legendaryConfig/legendary/installed.json", "legendary/installed.json"}) {
      for (const fs::path& folder : epic_install_folders(read_launcher_file(config / installed))) installs.add(folder);
    }
  }
  if (!roots.home) return;
  // The default prefixes: Prefixes/<game>, and since Heroic 2.10 Prefixes/default/<game>.
  const fs::path heroic = *roots.home / "Games/Heroic";
  for (const fs::path& prefix : entries_of(heroic / "Prefixes")) {
    add_prefix(prefixes, prefix);
    for (const fs::path& inner : entries_of(prefix)) add_prefix(prefixes, inner);
  }
  for (const fs::path& game : entries_of(heroic)) installs.add(game);
}

// When a file was last written, to the nanosecond; none when it is not a regular file.
std::optional<std::pair<int64_t, int64_t>> written_at(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return std::pair<int64_t, int64_t>(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

}  // namespace

GameSearchRoots game_search_roots_from_environment() {
  GameSearchRoots roots;
  roots.home = absolute_env("HOME");
  roots.wine_prefix = absolute_env("WINEPREFIX");
  roots.config_home = absolute_env("XDG_CONFIG_HOME");
  roots.data_home = absolute_env("XDG_DATA_HOME");
  if (roots.home && !roots.config_home) roots.config_home = *roots.home / ".config";
  if (roots.home && !roots.data_home) roots.data_home = *roots.home / ".local/share";
  return roots;
}

GameInstalls find_game_installs(const GameSearchRoots& roots) {
  FolderList prefixes;
  FolderList installs;
  search_steam(roots, prefixes, installs);
  if (roots.wine_prefix) add_prefix(prefixes, *roots.wine_prefix);
  if (roots.home) add_prefix(prefixes, *roots.home / ".wine");
  search_lutris(roots, prefixes, installs);
  search_bottles(roots, prefixes);
  search_heroic(roots, prefixes, installs);
  return {prefixes.take(), installs.take()};
}

std::vector<fs::path> game_logs(const GameInstalls& installs) {
  std::vector<fs::path> logs;
  for (const fs::path& prefix : installs.prefixes) {
    for (const fs::path& user : entries_of(prefix / "drive_c/users")) {
      fs::path log = user / "AppData/LocalLow/Wizards Of The Coast/MTGA/Player.log";
      if (written_at(log)) logs.push_back(std::move(log));
    }
  }
  return logs;
}

std::optional<fs::path> newest_game_log(const GameSearchRoots& roots) {
  std::optional<fs::path> newest;
  std::pair<int64_t, int64_t> newest_time;
  for (fs::path& log : game_logs(find_game_installs(roots))) {
    const auto time = written_at(log);
    if (!time) continue;
    if (!newest || *time > newest_time || (*time == newest_time && log.compare(*newest) > 0)) {
      newest_time = *time;
      newest = std::move(log);
    }
  }
  return newest;
}

std::vector<fs::path> game_card_database_folders(const GameSearchRoots& roots) {
  GameInstalls installs = find_game_installs(roots);
  FolderList folders;
  for (const fs::path& install : installs.install_folders) folders.add(install);
  for (const fs::path& prefix : installs.prefixes) {
    for (const char* program_files : {"drive_c/Program Files", "drive_c/Program Files (x86)"}) {
      folders.add(prefix / program_files / "Wizards of the Coast/MTGA");
      folders.add(prefix / program_files / "Epic Games/MagicTheGathering");
    }
  }
  std::vector<fs::path> raw;
  for (const fs::path& folder : folders.folders()) raw.push_back(folder / "MTGA_Data/Downloads/Raw");
  return raw;
}

}  // namespace quor::util

#pragma once

#include <filesystem>
#include <optional>

namespace quor::cards {

// The game's newest card database file (Raw_CardDatabase_*.mtga, by modification time,
// ties to the path that sorts last). QUOR_ARENA_DATA_DIR may name the file itself, or a
// folder searched with its Raw and Downloads/Raw sub-folders. The game's install folders
// under ProgramFiles, ProgramFiles(x86) and LOCALAPPDATA, and those the search over the
// game's Linux installs finds (Steam libraries, Wine prefixes, launchers' folders:
// util/game_install_search.h), are searched too. Unreadable folders and entries are skipped; none when nothing
// qualifies.
std::optional<std::filesystem::path> find_card_database();

}  // namespace quor::cards

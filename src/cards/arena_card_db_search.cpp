#include "cards/arena_card_db_search.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "util/game_install_search.h"

namespace quor::cards {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNamePrefix = "Raw_CardDatabase_";
constexpr std::string_view kNameSuffix = ".mtga";
constexpr const char* kGameRawFolder = "MTGA_Data/Downloads/Raw";

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Folders to search, in order. The Windows install folders come first; on Linux the
// game runs under Proton or Wine, so the install folders the search over its Linux
// installs finds follow.
std::vector<fs::path> candidate_folders(std::optional<fs::path>& named_file) {
  std::vector<fs::path> folders;
  if (auto data_dir = env("QUOR_ARENA_DATA_DIR")) {
    fs::path value(*data_dir);
    std::error_code error;
    if (fs::is_regular_file(value, error)) {
      named_file = value;
      return folders;
    }
    folders.push_back(value);
    folders.push_back(value / "Raw");
    folders.push_back(value / "Downloads/Raw");
  }
  for (const char* program_files : {"ProgramFiles", "ProgramFiles(x86)"}) {
    if (auto value = env(program_files)) {
      folders.push_back(fs::path(*value) / "Wizards of the Coast/MTGA" / kGameRawFolder);
      folders.push_back(fs::path(*value) / "Epic Games/MagicTheGathering" / kGameRawFolder);
    }
  }
  if (auto local = env("LOCALAPPDATA")) folders.push_back(fs::path(*local) / "Programs/MTGA" / kGameRawFolder);
  for (fs::path& folder : util::game_card_database_folders(util::game_search_roots_from_environment())) {
    folders.push_back(std::move(folder));
  }
  return folders;
}

bool is_card_database_name(const fs::path& file) {
  std::string name = file.filename().string();
  return name.starts_with(kNamePrefix) && name.ends_with(kNameSuffix);
}

// Ranking key of a candidate file: a later modification time wins, a file without a
// readable time ranks below every file with one, and ties go to the path sorting last.
struct Candidate {
  std::optional<fs::file_time_type> modified;
  fs::path path;

  bool ranks_below(const Candidate& other) const {
    if (modified != other.modified) return modified < other.modified;  // none sorts first
    return path.compare(other.path) < 0;
  }
};

}  // namespace

std::optional<fs::path> find_card_database() {
  std::optional<fs::path> named_file;
  std::vector<fs::path> folders = candidate_folders(named_file);
  if (named_file) return named_file;

  std::optional<Candidate> best;
  for (const fs::path& folder : folders) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) continue;
    for (fs::directory_iterator end; entries != end; entries.increment(error)) {
      if (error) break;
      const fs::directory_entry& entry = *entries;
      std::error_code entry_error;
      if (!entry.is_regular_file(entry_error) || !is_card_database_name(entry.path())) continue;
      Candidate candidate{std::nullopt, entry.path()};
      auto modified = fs::last_write_time(entry.path(), entry_error);
      if (!entry_error) candidate.modified = modified;
      if (!best || best->ranks_below(candidate)) best = std::move(candidate);
    }
  }
  if (!best) return std::nullopt;
  return best->path;
}

}  // namespace quor::cards

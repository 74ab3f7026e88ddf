#pragma once

// What every fuzz target shares: the input as text, and a private folder for readers
// that take a file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace quor::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Splits off the first byte, which a target uses to choose among the forms it reads.
inline uint8_t take_selector(std::string_view& text) {
  if (text.empty()) return 0;
  uint8_t selector = static_cast<uint8_t>(text.front());
  text.remove_prefix(1);
  return selector;
}

// A fresh folder for the life of the process, removed at exit: in memory (/dev/shm) where
// there is one, since targets that read a file write one per input. Its name holds the
// process id, so that scripts/fuzz.sh can remove it after a run that ends without exit
// handlers (a time limit or a finding). The path is never destroyed: the exit handler
// that removes the folder runs after the destructors of statics made after it.
inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path& folder = *[] {
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / ("quor-fuzz-" + std::to_string(getpid()) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_folder(), ignored);
    });
    return new std::filesystem::path(pattern);
  }();
  return folder;
}

// Writes `contents` to `name` in the scratch folder and returns its path.
inline std::filesystem::path write_scratch_file(std::string_view name, std::string_view contents) {
  std::filesystem::path path = scratch_folder() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out.flush()) std::abort();
  return path;
}

// Readers move a damaged file aside ("<name>.unreadable-<time>") instead of losing it. A
// target whose reader can do that removes them after every input, or millions pile up in
// the scratch folder over a campaign.
inline void discard_set_aside_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> aside;
  std::error_code error;
  for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    if (entry->path().filename().string().find(".unreadable-") != std::string::npos) aside.push_back(entry->path());
  }
  for (const auto& path : aside) std::filesystem::remove(path, error);
}

}  // namespace quor::fuzz

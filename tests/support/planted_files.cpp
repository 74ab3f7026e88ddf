/*
 * Puts awkward things where a program expects a plain file, and checks that nothing outside was
 * changed through them. plant creates the outside folder with its target file and then the chosen
 * kind at the path; after the code under test has run, outside_untouched compares that folder with
 * what plant left.
 */
#include "support/planted_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quor::testing {
namespace fs = std::filesystem;

std::vector<PlantedCase> planted_cases() {
  return {{"link to a file outside", Planted::link_to_outside},
          {"dangling link", Planted::dangling_link},
          {"named pipe", Planted::fifo},
          {"link to /dev/zero", Planted::link_to_dev_zero},
          {"directory", Planted::directory},
          {"over-size file", Planted::oversize}};
}

void plant(const fs::path& at, Planted kind, const fs::path& outside_folder, std::size_t cap) {
  fs::create_directories(outside_folder);
  const fs::path target = outside_folder / "target";
  // Written only once, so several plants can share a folder without hiding an earlier change to
  // the target.
  if (!fs::exists(target)) std::ofstream(target, std::ios::binary) << kOutsideText;
  switch (kind) {
    case Planted::link_to_outside:
      fs::create_symlink(target, at);
      break;
    case Planted::dangling_link:
      // Writing through this link would create "missing", which outside_untouched notices as an
      // extra name.
      fs::create_symlink(outside_folder / "missing", at);
      break;
    case Planted::fifo:
      if (::mkfifo(at.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + at.string());
      break;
    case Planted::link_to_dev_zero:
      fs::create_symlink("/dev/zero", at);
      break;
    case Planted::directory:
      fs::create_directory(at);
      std::ofstream(at / "kept.txt") << "kept";
      break;
    case Planted::oversize:
      std::ofstream(at, std::ios::binary) << "{";
      // Grows the file to one byte past the limit, filled with zeros: a cap of 100 gives 101
      // bytes.
      fs::resize_file(at, cap + 1);
      break;
  }
}

bool outside_untouched(const fs::path& outside_folder) {
  std::ifstream in(outside_folder / "target", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str() == kOutsideText && names_in(outside_folder) == std::vector<std::string>{"target"};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With an error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so sorting makes lists comparable.
  std::ranges::sort(names);
  return names;
}

}  // namespace quor::testing

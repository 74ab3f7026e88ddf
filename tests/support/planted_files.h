#pragma once

// What another local user, a hostile program or a damaged disk can leave at the name
// of one of our files, for tables of cases over every reader and writer of the data
// folder.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace quor::testing {

enum class Planted {
  link_to_outside,  // a symbolic link to a file outside the folder
  dangling_link,    // a symbolic link to a name that does not exist (outside the folder)
  fifo,             // a named pipe no one writes to
  link_to_dev_zero, // a symbolic link to an endless device
  directory,        // a folder with a file in it
  oversize,         // a regular (sparse) file one byte over the reader's cap
};

struct PlantedCase {
  std::string name;
  Planted kind;
};

// Every kind above, named for test messages.
std::vector<PlantedCase> planted_cases();

// The text of the outside file a planted link points to.
inline constexpr const char* kOutsideText = "outside, not ours";

// Plants `kind` at `at`. Links point into `outside_folder` (a folder apart from the
// one under test): to the file "target" holding kOutsideText, or to the missing name
// "missing". `cap` sizes the over-size file. Throws when the entry cannot be made.
void plant(const std::filesystem::path& at, Planted kind, const std::filesystem::path& outside_folder,
           std::size_t cap = 0);

// Whether the outside folder is as plant() left it: "target" unchanged, nothing else.
bool outside_untouched(const std::filesystem::path& outside_folder);

// The names in `folder`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

}  // namespace quor::testing

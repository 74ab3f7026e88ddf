#include "util/damaged_file.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "util/terminal_text.h"

namespace quor::util {
namespace {

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Renames without ever replacing what stands at `to`. 0 or the errno.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

}  // namespace

Result<std::filesystem::path> set_damaged_file_aside(const std::filesystem::path& path, std::string_view reason,
                                                     std::initializer_list<std::string_view> companion_suffixes) {
  const std::string base = path.string() + ".unreadable-" + std::to_string(now_ms());
  std::filesystem::path aside = base;
  int error = 0;
  for (int counter = 1; (error = rename_without_replacing(path, aside)) == EEXIST; ++counter) {
    aside = base + "-" + std::to_string(counter);
  }
  if (error != 0) {
    if (error != ENOENT) {
      print_terminal_line("[data] " + path.string() + " is damaged (" + std::string(reason) +
                          "); cannot move it aside: " + std::strerror(error));
    }
    return fail("cannot move aside " + path.string() + ": " + std::strerror(error));
  }
  for (std::string_view suffix : companion_suffixes) {
    // A companion left behind could be taken for the new file's own (a journal would be
    // played into it), so it follows, or nothing may be written at the name.
    const std::filesystem::path companion = path.string() + std::string(suffix);
    int moved = rename_without_replacing(companion, aside.string() + std::string(suffix));
    if (moved != 0 && moved != ENOENT) {
      print_terminal_line("[data] " + path.string() + " is damaged (" + std::string(reason) + "); moved it aside to " +
                          aside.string() + " but not " + companion.string() + ": " + std::strerror(moved));
      return fail("cannot move aside " + companion.string() + ": " + std::strerror(moved));
    }
  }
  print_terminal_line("[data] " + path.string() + " is damaged (" + std::string(reason) + "); moved it aside to " +
                      aside.string());
  return aside;
}

}  // namespace quor::util

#include "platform/process_image.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "util/helper_environment.h"
#include "util/terminal_text.h"

namespace quor::platform {
namespace {

std::filesystem::path read_own_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

// Read while the program starts, before anything can replace the file.
[[maybe_unused]] const bool kReadAtStartUp = !startup_executable().empty();

std::mutex fallback_mutex;
std::function<void()> restart_fallback;

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

}  // namespace

const std::filesystem::path& startup_executable() {
  static const std::filesystem::path path = read_own_executable();
  return path;
}

void set_restart_fallback(std::function<void()> undo) {
  std::lock_guard lock(fallback_mutex);
  restart_fallback = std::move(undo);
}

void restart_process() {
  std::vector<std::string> arguments = own_arguments();
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::filesystem::path& program = startup_executable();
  const char* path = program.empty() ? "/proc/self/exe" : program.c_str();
  // The new image starts from the user's environment and sets its helpers' own again.
  std::vector<char*> environment = util::environment_for_programs();

  ::execve(path, argv.data(), environment.data());
  int first_error = errno;
  std::function<void()> undo;
  {
    std::lock_guard lock(fallback_mutex);
    undo = std::exchange(restart_fallback, nullptr);
  }
  if (undo) {
    std::fprintf(stderr, "cannot restart %s: %s; trying the previous program\n", util::terminal_safe(path).c_str(),
                 std::strerror(first_error));
    undo();
    ::execve(path, argv.data(), environment.data());
  }
  const int last_error = errno;
  std::fprintf(stderr, "cannot restart %s: %s\n", util::terminal_safe(path).c_str(), std::strerror(last_error));
  std::_Exit(1);
}

}  // namespace quor::platform

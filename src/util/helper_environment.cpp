#include "util/helper_environment.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

extern char** environ;

namespace quor::util {
namespace {

std::mutex added_mutex;
std::vector<std::string>& added_names() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void set_for_helper_processes(const char* name, const char* value) {
  if (std::getenv(name) != nullptr) return;
  if (::setenv(name, value, 0) != 0) return;  // best effort: the helpers run as they would without it
  std::lock_guard lock(added_mutex);
  added_names().emplace_back(name);
}

std::vector<char*> environment_for_programs() {
  std::lock_guard lock(added_mutex);
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool added = false;
    for (const std::string& own : added_names()) added = added || name == own;
    if (!added) environment.push_back(*entry);
  }
  environment.push_back(nullptr);
  return environment;
}

}  // namespace quor::util

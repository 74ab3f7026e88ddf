#include "util/helper_environment.h"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

extern char** environ;

namespace quor::util {
namespace {

std::mutex added_mutex;
// A name Quor set, with the user's own entry ("NAME=value") where it replaced one. A
// deque: the entries handed out point into these strings, which never move.
struct Added {
  std::string name;
  std::optional<std::string> user_entry;
};
std::deque<Added>& added_names() {
  static std::deque<Added> names;
  return names;
}

const Added* added(std::string_view name) {
  for (const Added& own : added_names()) {
    if (own.name == name) return &own;
  }
  return nullptr;
}

}  // namespace

void set_for_helper_processes(const char* name, const char* value) {
  if (std::getenv(name) != nullptr) return;
  if (::setenv(name, value, 0) != 0) return;  // best effort: the helpers run as they would without it
  std::lock_guard lock(added_mutex);
  added_names().push_back({name, std::nullopt});
}

void replace_for_helper_processes(const char* name, const char* value) {
  std::lock_guard lock(added_mutex);
  const bool set_before = added(name) != nullptr;  // the user's value was kept then
  std::optional<std::string> user_entry;
  if (const char* user = std::getenv(name); user && !set_before) user_entry = std::string(name) + "=" + user;
  if (::setenv(name, value, 1) != 0) return;  // best effort, as above
  if (!set_before) added_names().push_back({name, std::move(user_entry)});
}

std::vector<char*> environment_for_programs() {
  std::lock_guard lock(added_mutex);
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const Added* own = added(text.substr(0, text.find('=')));
    if (!own) environment.push_back(*entry);
    else if (own->user_entry) environment.push_back(const_cast<char*>(own->user_entry->c_str()));
  }
  environment.push_back(nullptr);
  return environment;
}

}  // namespace quor::util

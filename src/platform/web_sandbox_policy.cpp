#include "platform/web_sandbox_policy.h"

#include <filesystem>
#include <string_view>

#include "util/unicode.h"

namespace quor::platform {
namespace {

// Whether `folder` is one of the places WebKit's sandbox makes a link of (/var/tmp to
// /tmp, /var/run to /run) or lies below one. Bubblewrap makes the folders of the D-Bus
// proxy's socket before those links, finds the link's place taken and fails, and WebKit
// then ends the whole process.
bool below_a_sandbox_link(const std::string& folder) {
  const std::filesystem::path normal = std::filesystem::path(folder).lexically_normal();
  for (std::string_view link : {"/var/tmp", "/var/run"}) {
    const std::filesystem::path relative = normal.lexically_relative(std::filesystem::path(link));
    if (!relative.empty() && *relative.begin() != "..") return true;
  }
  return false;
}

}  // namespace

std::string web_sandbox_unavailable(const WebSandboxFacts& facts) {
  if (!facts.dbus_proxy_installed) return "xdg-dbus-proxy is not installed";
  switch (facts.bubblewrap) {
    case BubblewrapRun::made_namespaces: break;
    case BubblewrapRun::refused: return "bubblewrap cannot make its namespaces here";
    case BubblewrapRun::not_ended: return "bubblewrap's test run did not end in time";
    case BubblewrapRun::not_started: return "bubblewrap cannot run (" + facts.bubblewrap_error + ")";
    case BubblewrapRun::lost: return "bubblewrap's test run was lost";
  }
  if (facts.runtime_folder.empty() || !facts.runtime_folder.starts_with('/')) {
    return "the user's runtime folder is not a full path";
  }
  if (!util::is_valid_utf8(facts.runtime_folder)) {
    return "the user's runtime folder has a name that is not UTF-8 (set XDG_RUNTIME_DIR to one that is)";
  }
  if (below_a_sandbox_link(facts.runtime_folder)) {
    return "the user's runtime folder lies in /var/tmp or /var/run, which the sandbox replaces (set XDG_RUNTIME_DIR "
           "to another folder)";
  }
  return {};
}

}  // namespace quor::platform

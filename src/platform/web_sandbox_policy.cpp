#include "platform/web_sandbox_policy.h"

#include "util/unicode.h"

namespace quor::platform {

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
  return {};
}

}  // namespace quor::platform

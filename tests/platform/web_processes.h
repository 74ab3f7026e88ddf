#pragma once

#include <sys/types.h>

#include <vector>

namespace quor::platform::testing {

struct WebProcess {
  pid_t pid = 0;
  bool sandboxed = false;  // started through WebKit's sandbox (bubblewrap)
};

// The web processes that `parent` started (WebKit names them in their command line),
// directly or inside WebKit's sandbox, whose bubblewrap processes stand between.
std::vector<WebProcess> web_processes_below(pid_t parent);
std::vector<pid_t> web_processes_of(pid_t parent);

}  // namespace quor::platform::testing

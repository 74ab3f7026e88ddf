#pragma once

#include <sys/types.h>

#include <vector>

namespace quor::platform::testing {

// The web processes that `parent` started (WebKit names them in their command line).
std::vector<pid_t> web_processes_of(pid_t parent);

}  // namespace quor::platform::testing

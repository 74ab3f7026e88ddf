#pragma once

#include <glib.h>

#include <chrono>
#include <string>

#include "platform/web_sandbox_policy.h"

namespace quor::platform::gtk {

// Whether WebKit's sandbox can start here (see web_sandbox_unavailable): bubblewrap
// must be able to make its namespaces (a container without user namespaces refuses
// them), the D-Bus proxy the sandbox puts between the web process and the session bus
// must be there, and the folder for the proxy's socket must have a name WebKit can read.
class SandboxProbe {
 public:
  // How long bubblewrap's test run may take before the pages start without the sandbox.
  static constexpr std::chrono::milliseconds kRunLimit{5000};

  // Starts bubblewrap's test run; GTK's set-up can go on meanwhile.
  static SandboxProbe start();

  // Empty when the sandbox can start, else why not. Waits for the test run at most
  // until `kRunLimit` after start(), then ends it. Reads the user's runtime folder
  // as GLib does for WebKit: call it once the environment is set.
  std::string finish();

 private:
  BubblewrapRun wait_for_run();

  GPid child_ = 0;
  std::chrono::steady_clock::time_point started_;
  WebSandboxFacts facts_;
};

}  // namespace quor::platform::gtk

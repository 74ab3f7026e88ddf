#pragma once

#include <glib.h>

#include <string>

namespace quor::platform::gtk {

// Whether WebKit's sandbox can start here: bubblewrap must be able to make its
// namespaces (a container without user namespaces refuses them), and the D-Bus proxy
// the sandbox puts between the web process and the session bus must be there.
class SandboxProbe {
 public:
  // Starts bubblewrap's test run; GTK's set-up can go on meanwhile.
  static SandboxProbe start();

  // Empty when the sandbox can start, else why not.
  std::string finish();

 private:
  GPid child_ = 0;
  std::string unavailable_;
};

}  // namespace quor::platform::gtk

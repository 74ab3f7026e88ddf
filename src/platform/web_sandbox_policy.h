#pragma once

#include <string>

namespace quor::platform {

// How bubblewrap's test run ended: the run that shows whether it can make the
// namespaces of WebKit's sandbox here.
enum class BubblewrapRun {
  made_namespaces,  // ended with status 0
  refused,          // ended otherwise (a container without user namespaces)
  not_ended,        // still running when its time was up; ended then
  not_started,      // bubblewrap is missing or could not be started
  lost,             // its end could not be read
};

// What WebKit's sandbox needs to start, as found on this machine.
struct WebSandboxFacts {
  bool dbus_proxy_installed = false;  // xdg-dbus-proxy, which the sandbox puts before the session bus
  BubblewrapRun bubblewrap = BubblewrapRun::not_started;
  std::string bubblewrap_error;  // why bubblewrap could not be started
  // The folder where WebKit makes the socket of the sandbox's D-Bus proxy: the user's
  // runtime folder, or (without XDG_RUNTIME_DIR) the user's cache folder. WebKit reads
  // it as UTF-8 text: a name that is not (a home folder named in another encoding)
  // comes out empty, bubblewrap cannot find the socket's folder, and WebKit ends the
  // whole process; so it does when the folder lies in /var/tmp or /var/run, which the
  // sandbox makes links of.
  std::string runtime_folder;
};

// Empty when WebKit's sandbox can start, else why not, in a phrase for the user. The
// program then runs its pages without the sandbox and says so.
std::string web_sandbox_unavailable(const WebSandboxFacts& facts);

}  // namespace quor::platform

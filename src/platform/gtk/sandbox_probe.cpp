#include "platform/gtk/sandbox_probe.h"

#include <sys/wait.h>

#include <cerrno>
#include <utility>

#include "platform/gtk/glib_error.h"

namespace quor::platform::gtk {

SandboxProbe SandboxProbe::start() {
  SandboxProbe probe;
  gchar* proxy = g_find_program_in_path("xdg-dbus-proxy");
  if (!proxy) {
    probe.unavailable_ = "xdg-dbus-proxy is not installed";
    return probe;
  }
  g_free(proxy);
  const char* argv[] = {"bwrap", "--ro-bind", "/", "/", "--unshare-pid", "--unshare-ipc", "--unshare-uts",
                        "--die-with-parent", "true", nullptr};
  GErrorText error;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, flags, nullptr, nullptr, &probe.child_,
                     &error.error)) {
    probe.unavailable_ = "bubblewrap cannot run (" + error.text() + ")";
  }
  return probe;
}

std::string SandboxProbe::finish() {
  if (child_ <= 0) return unavailable_;
  const GPid child = std::exchange(child_, 0);
  int status = 0;
  pid_t ended = -1;
  do ended = ::waitpid(child, &status, 0);
  while (ended < 0 && errno == EINTR);
  g_spawn_close_pid(child);
  if (ended != child) return "bubblewrap's test run was lost";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "bubblewrap cannot make its namespaces here";
  return {};
}

}  // namespace quor::platform::gtk

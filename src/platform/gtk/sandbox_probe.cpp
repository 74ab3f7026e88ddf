#include "platform/gtk/sandbox_probe.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

#include "platform/gtk/glib_error.h"

namespace quor::platform::gtk {
namespace {

// Whether `child` has ended, waiting at most `wait`; reaps it when it has.
bool reaped_within(pid_t child, std::chrono::milliseconds wait, int& status) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  if (pidfd >= 0) {
    pollfd ready{pidfd, POLLIN, 0};
    int polled = 0;
    do polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
    while (polled < 0 && errno == EINTR);
    ::close(pidfd);
    if (polled == 0) return false;
  } else {
    // No process descriptors (a kernel before 5.3): looked at every few milliseconds.
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const pid_t ended = ::waitpid(child, &status, WNOHANG);
      if (ended == child) return true;
      if (ended < 0 && errno != EINTR) {
        status = -1;  // its end cannot be read
        return true;
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      ::usleep(5000);
    }
  }
  pid_t ended = -1;
  do ended = ::waitpid(child, &status, 0);
  while (ended < 0 && errno == EINTR);
  if (ended != child) status = -1;
  return true;
}

}  // namespace

SandboxProbe SandboxProbe::start() {
  SandboxProbe probe;
  probe.started_ = std::chrono::steady_clock::now();
  gchar* proxy = g_find_program_in_path("xdg-dbus-proxy");
  probe.facts_.dbus_proxy_installed = proxy != nullptr;
  g_free(proxy);
  if (!probe.facts_.dbus_proxy_installed) return probe;
  const char* argv[] = {"bwrap", "--ro-bind", "/", "/", "--unshare-pid", "--unshare-ipc", "--unshare-uts",
                        "--die-with-parent", "true", nullptr};
  GErrorText error;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, flags, nullptr, nullptr, &probe.child_,
                     &error.error)) {
    probe.facts_.bubblewrap_error = error.text();
    probe.child_ = 0;
  }
  return probe;
}

std::string SandboxProbe::finish() {
  if (facts_.dbus_proxy_installed) facts_.bubblewrap = wait_for_run();
  facts_.runtime_folder = g_get_user_runtime_dir();
  return web_sandbox_unavailable(facts_);
}

BubblewrapRun SandboxProbe::wait_for_run() {
  if (child_ <= 0) return BubblewrapRun::not_started;
  const GPid child = std::exchange(child_, 0);
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
  int status = 0;
  BubblewrapRun run = BubblewrapRun::made_namespaces;
  if (!reaped_within(child, std::max(std::chrono::milliseconds{0}, kRunLimit - spent), status)) {
    ::kill(child, SIGKILL);
    pid_t ended = -1;
    do ended = ::waitpid(child, &status, 0);
    while (ended < 0 && errno == EINTR);
    run = BubblewrapRun::not_ended;
  } else if (status == -1) {
    run = BubblewrapRun::lost;
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run = BubblewrapRun::refused;
  }
  g_spawn_close_pid(child);
  return run;
}

}  // namespace quor::platform::gtk

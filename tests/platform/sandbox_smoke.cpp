// GUI smoke test of the web process's sandbox, run under Xvfb:
//
//   timeout 120 dbus-run-session -- xvfb-run -a quor_sandbox_smoke
//
// Each case runs a desktop with the overlay's window in a child process and waits for
// its page to ask for the program's state, then looks at where the page's web process
// runs. Where bubblewrap can make its namespaces, the web process runs inside WebKit's
// sandbox (under bubblewrap, in a process namespace of its own) and the page still
// reaches the program; a file in the user's cache folder is not there for it. Where the
// sandbox cannot start (a stand-in bwrap that fails or never ends, as in a container
// without user namespaces; a runtime folder whose name WebKit cannot read), the desktop
// says so in one line and the page runs without the sandbox.
//
// Exits 77 when this machine's bubblewrap cannot make namespaces at all.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "config/context_thread.h"
#include "platform/gtk/gtk_desktop.h"
#include "stub_commands.h"
#include "web_processes.h"

extern char** environ;

namespace {

namespace config = quor::config;
namespace platform = quor::platform;
namespace fs = std::filesystem;

constexpr std::string_view kNoSandboxLine = "the pages run without WebKit's sandbox";
// Planted in the user's cache folder; the sandboxed page's process must not see it.
constexpr std::string_view kCacheSecret = ".cache/quor-smoke-secret";

std::string pid_namespace(pid_t pid) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/pid", error).string();
}

// What the sandboxed web processes see of the file planted in the user's cache folder,
// looked at through their own root: "hidden", "seen", or why it cannot be told.
std::string user_cache_seen(const std::vector<quor::platform::testing::WebProcess>& processes) {
  const char* home = std::getenv("HOME");
  if (!home) return "unknown: no HOME";
  for (const auto& process : processes) {
    const fs::path root = "/proc/" + std::to_string(process.pid) + "/root";
    std::error_code error;
    // The control: what every sandbox holds can be read this way.
    if (!fs::exists(root / "usr/lib", error)) return "unknown: cannot look into the sandbox";
    std::ifstream secret(root / fs::path(home).relative_path() / kCacheSecret);
    if (secret.is_open()) return "seen";
  }
  return "hidden";
}

// The child: the overlay's page in a desktop; prints "sandboxed" or "unsandboxed" once
// the page has asked for the state (and, sandboxed, whether the page's process sees the
// user's cache), exits 1 when it never does.
int run_page(const fs::path& data) {
  config::GeneratedContext context = config::build_context_or_exit();
  auto made = platform::make_gtk_desktop({config::asset_source(context.assets), data});
  if (!made) {
    std::fprintf(stderr, "[sandbox smoke] %s\n", made.error().c_str());
    return 1;
  }
  platform::Desktop& desktop = **made;
  config::apply_context(context, desktop);
  std::atomic<bool> asked{false};
  platform::CommandHandler stub = quor::testing::stub_command_handler(desktop);
  desktop.set_command_handler([&](const platform::CommandRequest& request) {
    if (request.name == "get_snapshot") asked = true;
    return stub(request);
  });
  if (auto created = desktop.create_window(context.config.main_window); !created) {
    std::fprintf(stderr, "[sandbox smoke] %s\n", created.error().c_str());
    return 1;
  }
  int ticks = 0;
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      desktop.dispatch([&] {
        if (++ticks > 600) desktop.exit(1);
        if (!asked) return;
        const auto processes = quor::platform::testing::web_processes_below(getpid());
        if (processes.empty()) return;
        bool inside = true;
        for (const auto& process : processes) {
          inside = inside && process.sandboxed && pid_namespace(process.pid) != pid_namespace(getpid());
        }
        std::printf("%s\n", inside ? "sandboxed" : "unsandboxed");
        if (inside) std::printf("user cache %s\n", user_cache_seen(processes).c_str());
        std::fflush(stdout);
        desktop.exit(0);
      });
    }
  });
  const int code = desktop.run();
  stop = true;
  ticker.join();
  return code;
}

struct ChildRun {
  int code = 1;
  std::string out;
  std::string err;
};

// Runs this program's `phase` on a fresh data folder, with `changes` to the environment
// (a name with no value is removed).
ChildRun run_child(const fs::path& work, const char* phase, const std::map<std::string, std::optional<std::string>>& changes) {
  const fs::path data = work / "data", out = work / "out.txt", err = work / "err.txt";
  fs::remove_all(data);
  fs::create_directories(data);
  ::chmod(data.c_str(), 0700);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    if (!changes.contains(std::string(text.substr(0, text.find('='))))) environment.emplace_back(*entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) environment.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string phase_text = phase, data_text = data.string();
  char* argv[] = {self.data(), phase_text.data(), data_text.data(), nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  ChildRun run;
  const int spawned = posix_spawn(&child, self.c_str(), &files, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return run;
  int status = 0;
  waitpid(child, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto read = [](const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  run.out = read(out);
  run.err = read(err);
  return run;
}

size_t count_of(const std::string& text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The line of `out` that starts with `start`, without it; "(none)" when there is none.
std::string line_after(const std::string& out, std::string_view start) {
  for (size_t at = 0; at < out.size();) {
    const size_t end = std::min(out.find('\n', at), out.size());
    const std::string_view line(out.data() + at, end - at);
    if (line.starts_with(start)) return std::string(line.substr(start.size()));
    at = end + 1;
  }
  return "(none)";
}

// Where the page ran and, sandboxed, whether it saw the user's cache.
int sandbox_part(const fs::path& work) {
  // A bwrap that fails as it does where user namespaces are not allowed, and one that
  // never ends.
  for (const auto& [folder, body] : {std::pair{"no-namespaces", "echo 'bwrap: No permissions to creating new namespace' >&2\nexit 1"},
                                     std::pair{"hangs", "exec sleep 600"}}) {
    fs::create_directories(work / folder);
    std::ofstream(work / folder / "bwrap") << "#!/bin/sh\n" << body << "\n";
    ::chmod((work / folder / "bwrap").c_str(), 0755);
  }
  // A home whose name is not UTF-8, with something of the user's in its cache folder.
  const fs::path home = work / "home-\xff";
  const fs::path runtime = work / "runtime";
  const fs::path odd_runtime = work / "runtime-\xff";
  for (const fs::path& folder : {home / ".cache", runtime, odd_runtime}) {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
  }
  std::ofstream(home / kCacheSecret) << "the user's token\n";
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  using Changes = std::map<std::string, std::optional<std::string>>;
  struct Case {
    const char* name;
    Changes changes;
    const char* expected;  // where the page runs
    size_t lines_said;     // lines that say the sandbox is off
  };
  const Changes home_with_runtime{{"HOME", home.string()}, {"XDG_RUNTIME_DIR", runtime.string()}, {"PATH", path}};
  const Case cases[] = {
      {"bubblewrap works", home_with_runtime, "sandboxed", 0},
      {"no runtime folder: the program's own cache stands in", {{"HOME", home.string()}, {"XDG_RUNTIME_DIR", std::nullopt}},
       "sandboxed", 0},
      {"a runtime folder whose name is not UTF-8", {{"HOME", home.string()}, {"XDG_RUNTIME_DIR", odd_runtime.string()}},
       "unsandboxed", 1},
      {"bubblewrap cannot make namespaces",
       {{"HOME", home.string()}, {"XDG_RUNTIME_DIR", runtime.string()}, {"PATH", (work / "no-namespaces").string() + ":" + path}},
       "unsandboxed", 1},
      {"bubblewrap never ends",
       {{"HOME", home.string()}, {"XDG_RUNTIME_DIR", runtime.string()}, {"PATH", (work / "hangs").string() + ":" + path}},
       "unsandboxed", 1},
  };
  int failures = 0;
  for (const Case& one : cases) {
    const ChildRun run = run_child(work, "page", one.changes);
    const size_t said = count_of(run.err, kNoSandboxLine);
    const std::string seen = run.out.find("unsandboxed") != std::string::npos ? "unsandboxed"
                             : run.out.find("sandboxed") != std::string::npos ? "sandboxed"
                                                                               : "never asked for the state";
    const std::string cache = line_after(run.out, "user cache ");
    const bool cache_held = seen != "sandboxed" || cache == "hidden";
    const bool held = run.code == 0 && seen == one.expected && said == one.lines_said && cache_held;
    std::printf("[sandbox smoke] %s: %s (page %s, user cache %s, exit %d, %zu lines about the sandbox)\n", one.name,
                held ? "ok" : "FAILED", seen.c_str(), seen == "sandboxed" ? cache.c_str() : "-", run.code, said);
    if (!held) {
      ++failures;
      std::fprintf(stderr, "%s\n", run.err.c_str());
    }
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "page") return run_page(argv[2]);
  if (std::system("bwrap --ro-bind / / --unshare-pid true >/dev/null 2>&1") != 0) {
    std::printf("skipped: bubblewrap cannot make namespaces on this machine\n");
    return 77;
  }
  std::string pattern = (fs::temp_directory_path() / "quor-sandbox-smoke-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path work = pattern;
  const int failures = sandbox_part(work);
  fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}

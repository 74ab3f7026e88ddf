// GUI smoke test of the web process's sandbox, run under Xvfb:
//
//   timeout 120 dbus-run-session -- xvfb-run -a quor_sandbox_smoke
//
// Each case runs a desktop with the overlay's window in a child process and waits for
// its page to ask for the program's state, then looks at where the page's web process
// runs. Where bubblewrap can make its namespaces, the web process runs inside WebKit's
// sandbox (under bubblewrap, in a process namespace of its own) and the page still
// reaches the program. Where it cannot (a stand-in bwrap that fails, as in a container
// without user namespaces), the desktop says so in one line and the page runs without
// the sandbox. Exits 77 when this machine's bubblewrap cannot make namespaces at all.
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

std::string pid_namespace(pid_t pid) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/pid", error).string();
}

// The child: the overlay's page in a desktop; prints "sandboxed" or "unsandboxed" once
// the page has asked for the state, exits 1 when it never does.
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

ChildRun run_child(const fs::path& work, const std::string& path_variable) {
  const fs::path data = work / "data", out = work / "out.txt", err = work / "err.txt";
  fs::create_directories(data);
  ::chmod(data.c_str(), 0700);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    if (!std::string_view(*entry).starts_with("PATH=")) environment.emplace_back(*entry);
  }
  environment.push_back("PATH=" + path_variable);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string phase = "page", data_text = data.string();
  char* argv[] = {self.data(), phase.data(), data_text.data(), nullptr};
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
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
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
  // A bwrap that fails as it does where user namespaces are not allowed.
  fs::create_directories(work / "no-namespaces");
  {
    std::ofstream script(work / "no-namespaces" / "bwrap");
    script << "#!/bin/sh\necho 'bwrap: No permissions to creating new namespace' >&2\nexit 1\n";
  }
  ::chmod((work / "no-namespaces" / "bwrap").c_str(), 0755);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";

  struct Case {
    const char* name;
    std::string path_variable;
    const char* expected;  // where the page runs
    size_t lines_said;     // lines that say the sandbox is off
  };
  const Case cases[] = {
      {"bubblewrap works", path, "sandboxed", 0},
      {"bubblewrap cannot make namespaces", (work / "no-namespaces").string() + ":" + path, "unsandboxed", 1},
  };
  int failures = 0;
  for (const Case& one : cases) {
    fs::remove_all(work / "data");
    const ChildRun run = run_child(work, one.path_variable);
    const size_t said = count_of(run.err, kNoSandboxLine);
    const std::string seen = run.out.empty() ? "never asked for the state" : run.out.substr(0, run.out.find('\n'));
    const bool held = run.code == 0 && seen == one.expected && said == one.lines_said;
    std::printf("[sandbox smoke] %s: %s (page %s, exit %d, %zu lines about the sandbox)\n", one.name,
                held ? "ok" : "FAILED", seen.c_str(), run.code, said);
    if (!held) {
      ++failures;
      std::fprintf(stderr, "%s\n", run.err.c_str());
    }
  }
  fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}

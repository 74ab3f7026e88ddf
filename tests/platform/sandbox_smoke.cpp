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
// A second part asks each page for other hosts (fetch, an image, a WebSocket to a
// loopback server) and writes script into it (an element, an event attribute): the
// program's pages refuse all of it by their content policy, and a page without one (the
// control) reaches the server and runs the script.
//
// Exits 77 when this machine's bubblewrap cannot make namespaces at all.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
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

// A loopback server that counts the connections made to it, answering each with
// nothing: what a page's request to another host would reach.
class CountingServer {
 public:
  CountingServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;  // the listener was shut down
        ++connections_;
        static constexpr std::string_view kNothing = "HTTP/1.0 204 No Content\r\nContent-Length: 0\r\n\r\n";
        (void)!::write(client, kNothing.data(), kNothing.size());
        ::close(client);
      }
    });
  }
  ~CountingServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Asks the page for the server by fetch, an image and a WebSocket, and runs script
// written into the page, once the page has loaded; reports through the bridge how each
// ended and which directives the page's policy refused:
// "fetch <how> img <how> ws <how> script <how> handler <how> refused <directives>". Run
// again until it reports: a run before the page has loaded does nothing.
std::string probe_script(int port, const std::string& page) {
  const std::string base = "127.0.0.1:" + std::to_string(port) + "/";
  return R"js((async () => {
  if (window.__quorProbe || document.readyState !== 'complete' || !window.__QUOR__ ||
      !location.pathname.endsWith('/)js" + page + R"js(')) return;
  window.__quorProbe = true;
  const refused = [];
  document.addEventListener('securitypolicyviolation', (e) => refused.push(e.effectiveDirective));
  const ended = {};
  ended.fetch = await fetch('http://)js" + base + R"js(f').then(() => 'answered', () => 'failed');
  ended.img = await new Promise((done) => {
    const image = new Image();
    image.onload = () => done('answered');
    image.onerror = () => done('failed');
    image.src = 'http://)js" + base + R"js(i.png';
  });
  ended.ws = await new Promise((done) => {
    try {
      const socket = new WebSocket('ws://)js" + base + R"js(w');
      socket.onopen = () => done('answered');
      socket.onerror = () => done('failed');
      socket.onclose = () => done('failed');
    } catch (error) { done('failed'); }
  });
  // Script written into the page, as an injected element and as an event attribute.
  const element = document.createElement('script');
  element.textContent = 'window.__quorInline = "ran"';
  document.head.append(element);
  ended.script = window.__quorInline || 'refused';
  const button = document.createElement('button');
  button.setAttribute('onclick', 'window.__quorHandler = "ran"');
  document.body.append(button);
  button.click();
  ended.handler = window.__quorHandler || 'refused';
  await new Promise((done) => setTimeout(done, 0));  // the violation events come as tasks
  window.__QUOR__.invoke('probe_done', {
    line: `fetch ${ended.fetch} img ${ended.img} ws ${ended.ws} script ${ended.script} handler ${ended.handler} ` +
          `refused ${refused.join(',')}` });
})();)js";
}

// The text of the probe's line in its message's arguments ({"line":"..."}).
std::string probe_line(std::string_view args_json) {
  static constexpr std::string_view kKey = "\"line\":\"";
  const size_t from = args_json.find(kKey);
  const size_t to = args_json.rfind('"');
  if (from == std::string_view::npos || to <= from + kKey.size()) return "(no line)";
  return std::string(args_json.substr(from + kKey.size(), to - from - kKey.size()));
}

// The page without a content policy that the policy part compares the program's pages with.
constexpr std::string_view kBarePage =
    "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>control</body></html>";

// The child of the policy part: each page in turn, asked for the server; prints one line
// per page: "<page>: fetch <how> img <how> ws <how> refused <directives> connections <n>".
int run_policy(const fs::path& data) {
  config::GeneratedContext context = config::build_context_or_exit();
  platform::AssetSource assets = config::asset_source(context.assets);
  auto made = platform::make_gtk_desktop({[assets](std::string_view path) -> std::optional<platform::Asset> {
                                            if (path == "/control.html") return platform::Asset{std::string(kBarePage), "text/html"};
                                            return assets(path);
                                          },
                                          data});
  if (!made) {
    std::fprintf(stderr, "[sandbox smoke] %s\n", made.error().c_str());
    return 1;
  }
  platform::Desktop& desktop = **made;
  config::apply_context(context, desktop);
  CountingServer server;
  if (server.port() == 0) return 1;
  const std::vector<std::string> pages = {"index.html", "dashboard.html", "badges.html", "card-preview.html",
                                          "control.html"};
  size_t next = 0;  // the page asked now; each in a window of its own, one after the other
  int before = 0;
  platform::CommandHandler stub = quor::testing::stub_command_handler(desktop);
  const auto label = [](size_t index) { return "probe-" + std::to_string(index); };
  // The probe's windows may call the program's commands, as the program's own windows may.
  platform::AccessRules rules = context.access;
  std::vector<std::string> labels;
  for (size_t i = 0; i < pages.size(); ++i) labels.push_back(label(i));
  desktop.set_access_rules(rules.allow_commands(labels));
  auto open_next = [&] {
    platform::WindowOptions window = context.config.main_window;
    window.label = label(next);
    window.page = pages[next];
    window.visible = true;
    before = server.connections();
    if (auto created = desktop.create_window(window); !created) {
      std::fprintf(stderr, "[sandbox smoke] %s\n", created.error().c_str());
      desktop.exit(1);
    }
  };
  desktop.set_command_handler([&](const platform::CommandRequest& request) {
    if (request.name == "probe_done" && next < pages.size() && request.caller.window_label == label(next)) {
      std::printf("%s: %s connections %d\n", pages[next].c_str(), probe_line(request.args_json).c_str(),
                  server.connections() - before);
      std::fflush(stdout);
      desktop.dispatch([&] {
        if (++next == pages.size()) desktop.exit(0);
        else open_next();
      });
    }
    return stub(request);
  });
  std::atomic<bool> stop{false};
  int ticks = 0;
  std::thread ticker([&] {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      desktop.dispatch([&] {
        if (++ticks > 1200) desktop.exit(1);
        if (next < pages.size() && desktop.has_window(label(next))) {
          (void)desktop.eval(label(next), probe_script(server.port(), pages[next]));
        }
      });
    }
  });
  open_next();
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

// The private network namespace the test runs in starts with its loopback down: the
// control page could not reach the server either. Where loopback is up already (or
// cannot be brought up), nothing changes.
void bring_loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) == 0) {
    request.ifr_flags |= IFF_UP;
    (void)::ioctl(fd, SIOCSIFFLAGS, &request);
  }
  ::close(fd);
}

// Each page's requests to another host and script written into it: refused by the
// program's pages, made or run by the control.
int policy_part(const fs::path& work) {
  bring_loopback_up();
  const ChildRun run = run_child(work, "policy", {});
  struct Case {
    const char* page;
    const char* expected;
  };
  static constexpr const char* kRefusedAll =
      "fetch failed img failed ws failed script refused handler refused "
      "refused connect-src,img-src,connect-src,script-src-elem,script-src-attr connections 0";
  const Case cases[] = {
      {"index.html", kRefusedAll},
      {"dashboard.html", kRefusedAll},
      {"badges.html", kRefusedAll},
      {"card-preview.html", kRefusedAll},
      // Not the page's policy but the server's empty answers make each of these fail.
      {"control.html", "fetch failed img failed ws failed script ran handler ran refused  connections 3"},
  };
  int failures = run.code == 0 ? 0 : 1;
  for (const Case& one : cases) {
    const std::string seen = line_after(run.out, std::string(one.page) + ": ");
    const bool held = seen == one.expected;
    std::printf("[sandbox smoke] %s asks another host: %s (%s)\n", one.page, held ? "ok" : "FAILED", seen.c_str());
    failures += held ? 0 : 1;
  }
  if (failures) std::fprintf(stderr, "exit %d\n%s\n", run.code, run.err.c_str());
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "page") return run_page(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "policy") return run_policy(argv[2]);
  if (std::system("bwrap --ro-bind / / --unshare-pid true >/dev/null 2>&1") != 0) {
    std::printf("skipped: bubblewrap cannot make namespaces on this machine\n");
    return 77;
  }
  std::string pattern = (fs::temp_directory_path() / "quor-sandbox-smoke-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path work = pattern;
  const int failures = sandbox_part(work) + policy_part(work);
  fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}

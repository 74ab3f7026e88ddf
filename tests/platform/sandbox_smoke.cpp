// GUI smoke test of the web process's sandbox, run under Xvfb:
//
//   timeout 120 dbus-run-session -- xvfb-run -a quor_sandbox_smoke
//
// Each case runs a desktop with the overlay's window in a child process and waits for
// its page to ask for the program's state, then looks at where the page's web process
// runs. Where bubblewrap can make its namespaces, the web process runs inside WebKit's
// sandbox (under bubblewrap, in a process namespace of its own) and the page still
// reaches the program; a file in the user's cache folder is not there for it, and a
// write from inside its sandbox reaches only WebKit's folders inside Quor's data folder
// (the helpers' cache and the media keys), never the home, the user's cache or ~/.ssh,
// the rest of the data folder or the real /tmp; the page's own storage (local storage,
// IndexedDB) lands in the data folder and nothing in the home. Where the sandbox cannot
// start (a stand-in bwrap that fails or never ends, as in a container without user
// namespaces; a runtime folder whose name WebKit cannot read), the desktop says so in
// one line and the page runs without the sandbox.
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

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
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

// Where a sandboxed page's process may write: only into the folders of Quor's own that
// WebKit's sandbox hands it. Tried through the process's own root (/proc/<pid>/root),
// which carries its mounts and their read-only flags, as a page's process that broke out
// of its page would try: the folder made where it is missing, a file written in it, and
// the real folder looked at.
struct WriteTarget {
  const char* name;
  fs::path folder;
  bool lands;  // the file may reach the real folder
};

std::vector<WriteTarget> write_targets(const fs::path& data) {
  const fs::path home = std::getenv("HOME") ? std::getenv("HOME") : "/nonexistent";
  return {
      {"home", home, false},
      {"user-cache", home / ".cache", false},
      {"user-ssh", home / ".ssh", false},
      {"data-folder", data, false},
      {"pages-data", data / "webview/data", false},
      {"pages-cache", data / "webview/cache", false},
      {"helper-cache", data / "webview/helper-cache", true},
      {"media-keys", data / "webview/data/mediakeys/v1", true},
      {"tmp", fs::temp_directory_path(), false},
  };
}

constexpr std::string_view kWritten = "quor-smoke-written";

// "<name> landed" or "<name> kept out" for each target, tried from inside `process`.
std::vector<std::string> writes_from(pid_t process, const fs::path& data) {
  std::vector<std::string> seen;
  const fs::path root = "/proc/" + std::to_string(process) + "/root";
  for (const WriteTarget& target : write_targets(data)) {
    const fs::path inside = root / target.folder.relative_path();
    std::error_code ignored;
    fs::create_directories(inside, ignored);
    std::ofstream(inside / kWritten) << "written from the page's process\n";
    const bool landed = fs::exists(target.folder / kWritten, ignored);
    fs::remove(target.folder / kWritten, ignored);
    fs::remove(inside / kWritten, ignored);
    seen.push_back(std::string(target.name) + (landed ? " landed" : " kept out"));
  }
  return seen;
}

// The page's own storage, written as a page writes it: a local-storage item and an
// IndexedDB record, reported through the bridge once the record's transaction is done.
constexpr std::string_view kStorageScript = R"js((async () => {
  if (window.__quorStored || document.readyState !== 'complete' || !window.__QUOR__) return;
  window.__quorStored = true;
  try {
    localStorage.setItem('quor-smoke', 'written');
    const db = await new Promise((done, failed) => {
      const request = indexedDB.open('quor-smoke', 1);
      request.onupgradeneeded = () => request.result.createObjectStore('items');
      request.onsuccess = () => done(request.result);
      request.onerror = () => failed(request.error);
    });
    await new Promise((done, failed) => {
      const transaction = db.transaction('items', 'readwrite');
      transaction.objectStore('items').put('written', 'key');
      transaction.oncomplete = done;
      transaction.onerror = () => failed(transaction.error);
    });
    window.__QUOR__.invoke('storage_written', { line: 'stored' });
  } catch (error) {
    window.__QUOR__.invoke('storage_written', { line: 'not stored: ' + error });
  }
})();)js";

// The files below `folder`, relative to it, in order.
std::string files_below(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_regular_file(error)) files.push_back(fs::relative(it->path(), folder, error).string());
  }
  std::sort(files.begin(), files.end());
  std::string list;
  for (const std::string& file : files) list += (list.empty() ? "" : ",") + file;
  return list.empty() ? "(nothing)" : list;
}

// Whether a file below `folder` holds `text`: where WebKit keeps a store.
bool some_file_holds(const fs::path& folder, std::string_view text) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (body.find(text) != std::string::npos) return true;
  }
  return false;
}

// The child: the overlay's page in a desktop; prints "sandboxed" or "unsandboxed" once
// the page has asked for the state (and, sandboxed, whether the page's process sees the
// user's cache, where it may write, and where the page's own storage went), exits 1
// when it never does.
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
  std::optional<std::string> stored;  // the page's word on its storage, on the main thread
  platform::CommandHandler stub = quor::testing::stub_command_handler(desktop);
  desktop.set_command_handler([&](const platform::CommandRequest& request) {
    if (request.name == "get_snapshot") asked = true;
    if (request.name == "storage_written") stored = request.args_json;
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
        if (inside && !stored) {
          (void)desktop.eval(context.config.main_window.label, std::string(kStorageScript));
          return;
        }
        std::printf("%s\n", inside ? "sandboxed" : "unsandboxed");
        if (inside) {
          std::printf("user cache %s\n", user_cache_seen(processes).c_str());
          for (const std::string& line : writes_from(processes.front().pid, data)) std::printf("write %s\n", line.c_str());
          std::printf("page storage said %s\n", stored->c_str());
          std::printf("page storage under the data folder %s\n",
                      some_file_holds(data / "webview/data", "quor-smoke") ? "yes" : "no");
          std::printf("home holds %s\n", files_below(std::getenv("HOME") ? std::getenv("HOME") : "/nonexistent").c_str());
        }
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
  std::string written_in_cwd;  // what the child left in its working folder
};

// Runs this program's `phase` on a fresh data folder named `data_name`, with `changes` to
// the environment (a name with no value is removed), in an empty working folder, where
// nothing is to be written. Each run has a folder of its own under `work`: the web
// process of the run before may still be ending and writing into its own.
ChildRun run_child(const fs::path& work, const char* phase, const std::map<std::string, std::optional<std::string>>& changes,
                   const char* data_name = "data") {
  static int runs = 0;
  const fs::path run_folder = work / ("run-" + std::to_string(++runs));
  const fs::path data = run_folder / data_name, out = run_folder / "out.txt", err = run_folder / "err.txt",
                 cwd = run_folder / "cwd";
  fs::create_directories(data);
  ::chmod(data.c_str(), 0700);
  fs::create_directories(cwd);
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
  posix_spawn_file_actions_addchdir_np(&files, cwd.c_str());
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
  for (const auto& entry : fs::directory_iterator(cwd)) run.written_in_cwd += entry.path().filename().string() + " ";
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

// What a sandboxed page's process wrote, against the targets' table and the page's own
// storage: empty when all held, else what did not. With `on_disk` false (a data folder
// WebKit cannot name) the pages keep their storage in memory: no write lands anywhere.
std::string writes_held(const std::string& out, bool on_disk) {
  std::string broken;
  for (const WriteTarget& target : write_targets("/")) {
    const std::string expected = target.lands && on_disk ? "landed" : "kept out";
    const std::string said = line_after(out, "write " + std::string(target.name) + " ");
    if (said != expected) broken += "; a write into " + std::string(target.name) + ": " + said + ", not " + expected;
  }
  const std::pair<std::string_view, std::string_view> storage[] = {
      {"page storage said ", "{\"line\":\"stored\"}"},
      {"page storage under the data folder ", on_disk ? "yes" : "no"},
      {"home holds ", kCacheSecret}};
  for (const auto& [start, expected] : storage) {
    const std::string said = line_after(out, start);
    if (said != expected) broken += "; " + std::string(start) + said + ", not " + std::string(expected);
  }
  return broken;
}

// Where the page ran and, sandboxed, what it saw of the user's cache and where it could write.
int sandbox_part(const fs::path& work) {
  // A bwrap that fails as it does where user namespaces are not allowed, and one that
  // never ends.
  for (const auto& [folder, body] : {std::pair{"no-namespaces", "echo 'bwrap: No permissions to creating new namespace' >&2\nexit 1"},
                                     std::pair{"hangs", "exec sleep 600"}}) {
    fs::create_directories(work / folder);
    std::ofstream(work / folder / "bwrap") << "#!/bin/sh\n" << body << "\n";
    ::chmod((work / folder / "bwrap").c_str(), 0755);
  }
  // A home with a plain name and one whose name is not UTF-8, each with something of
  // the user's in its cache folder.
  const fs::path plain_home = work / "home";
  const fs::path home = work / "home-\xff";
  const fs::path runtime = work / "runtime";
  const fs::path odd_runtime = work / "runtime-\xff";
  for (const fs::path& folder : {plain_home / ".cache", plain_home / ".ssh", home / ".cache", home / ".ssh", runtime,
                                 odd_runtime}) {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
  }
  for (const fs::path& user : {plain_home, home}) std::ofstream(user / kCacheSecret) << "the user's token\n";
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  using Changes = std::map<std::string, std::optional<std::string>>;
  struct Case {
    const char* name;
    Changes changes;
    const char* expected;  // where the page runs
    size_t lines_said;     // lines that say the sandbox is off
    const char* data_name = "data";
  };
  const Changes home_with_runtime{{"HOME", home.string()}, {"XDG_RUNTIME_DIR", runtime.string()}, {"PATH", path}};
  const Case cases[] = {
      {"bubblewrap works", home_with_runtime, "sandboxed", 0},
      {"bubblewrap works, a home with a plain name",
       {{"HOME", plain_home.string()},
        {"XDG_CACHE_HOME", std::nullopt},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"PATH", path}},
       "sandboxed", 0},
      {"no runtime folder: the program's own cache stands in", {{"HOME", home.string()}, {"XDG_RUNTIME_DIR", std::nullopt}},
       "sandboxed", 0},
      {"a runtime folder whose name is not UTF-8", {{"HOME", home.string()}, {"XDG_RUNTIME_DIR", odd_runtime.string()}},
       "unsandboxed", 1},
      // WebKit cannot read the folders' names: without care it fills folders in the working folder.
      {"a data folder whose name is not UTF-8", home_with_runtime, "sandboxed", 0, "data-\xff"},
      {"bubblewrap cannot make namespaces",
       {{"HOME", home.string()}, {"XDG_RUNTIME_DIR", runtime.string()}, {"PATH", (work / "no-namespaces").string() + ":" + path}},
       "unsandboxed", 1},
      {"bubblewrap never ends",
       {{"HOME", home.string()}, {"XDG_RUNTIME_DIR", runtime.string()}, {"PATH", (work / "hangs").string() + ":" + path}},
       "unsandboxed", 1},
  };
  int failures = 0;
  for (const Case& one : cases) {
    const ChildRun run = run_child(work, "page", one.changes, one.data_name);
    const size_t said = count_of(run.err, kNoSandboxLine);
    const std::string seen = run.out.find("unsandboxed") != std::string::npos ? "unsandboxed"
                             : run.out.find("sandboxed") != std::string::npos ? "sandboxed"
                                                                               : "never asked for the state";
    const std::string cache = line_after(run.out, "user cache ");
    const bool cache_held = seen != "sandboxed" || cache == "hidden";
    const std::string writes = seen == "sandboxed" ? writes_held(run.out, one.data_name == std::string_view("data")) : "";
    const bool held = run.code == 0 && seen == one.expected && said == one.lines_said && cache_held && writes.empty() &&
                      run.written_in_cwd.empty();
    std::printf("[sandbox smoke] %s: %s (page %s, user cache %s, exit %d, %zu lines about the sandbox, written in the "
                "working folder: %s)%s\n",
                one.name, held ? "ok" : "FAILED", seen.c_str(), seen == "sandboxed" ? cache.c_str() : "-", run.code, said,
                run.written_in_cwd.empty() ? "nothing" : run.written_in_cwd.c_str(), writes.c_str());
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
  std::error_code ending;  // a web process still ending may write meanwhile: what it leaves in /tmp stays
  fs::remove_all(work, ending);
  return failures == 0 ? 0 : 1;
}

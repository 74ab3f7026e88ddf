// GUI smoke test of the GTK backend, run under Xvfb:
//
//   timeout 120 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" quor_gtk_smoke <screenshot.png>
//
// It runs the program twice on one fresh data folder. The first run opens the four
// windows on the embedded pages, checks a bridge round trip in each (command,
// event, page hook), that a page can neither move a window nor leave the
// application's pages, that a link a script clicks opens nothing while one the user
// clicks (a real pointer click through the X server) goes to the system browser (a
// stand-in xdg-open that notes the address), stores a value in local storage and
// takes a screenshot.
// The second run checks that the stored value survived the restart, that the four
// pages share one web process, and that when that process is killed every page is
// loaded again (in one new process, knowing its window as before, its storage kept).
// Each run ends on its own deadline; the exit code says whether everything held.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "config/app_windows.h"
#include "config/context_thread.h"
#include "platform/gtk/gtk_desktop.h"
#include "screen_click.h"
#include "stub_commands.h"
#include "web_processes.h"

extern char** environ;

namespace {

using nlohmann::json;
namespace config = quor::config;
namespace platform = quor::platform;

constexpr auto kTick = std::chrono::milliseconds(100);
constexpr int kDeadlineTicks = 600;  // a minute per run

// Asks a page to report something back through the bridge: the reply names the
// window natively, so each report also proves which view the call came from.
std::string report_script(const std::string& kind, const std::string& fields) {
  return "window.__QUOR__ && window.__QUOR__.invoke('report', Object.assign({kind: '" + kind + "'}, " + fields +
         ")).catch(() => {});";
}

// A script expression that reads "true" once a window's page has set itself up.
std::string_view ready_expression(std::string_view window) {
  if (window == config::kDashboardWindow) return "String(document.getElementById('app-version').textContent === 'v0.4.2')";
  if (window == config::kDraftBadgesWindow) return "String(typeof window.__quorStartBadgeCalibration === 'function')";
  if (window == config::kMainWindow) return "String(document.getElementById('ver-chip').textContent === 'v0.4.2')";
  return "document.body.dataset.listening || ''";
}

// Where the stand-in xdg-open notes each address it is given, one a line.
constexpr const char* kBrowserLogVariable = "QUOR_SMOKE_BROWSER_LOG";
constexpr const char* kScriptedAddress = "https://example.invalid/scripted";
constexpr const char* kClickedAddress = "https://example.invalid/clicked";

// The web processes this process started.
std::vector<pid_t> web_processes() { return quor::platform::testing::web_processes_of(getpid()); }

std::string describe(const std::vector<pid_t>& pids) {
  std::string text;
  for (pid_t pid : pids) text += (text.empty() ? "" : ", ") + std::to_string(pid);
  return "[" + text + "]";
}

std::string browser_log() {
  const char* path = std::getenv(kBrowserLogVariable);
  std::ifstream in(path ? path : "");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A page script that clicks outside links itself, in the same window and in new ones,
// then covers the page with one more (invisible) link for the real click. WebKit runs
// a script the application evaluates as if the user had acted, and lends that to
// timers of up to a second; the page's own clicks run later, as a page script would.
std::string link_script() {
  return std::string("setTimeout(() => {"
                     "  for (const target of ['', '_blank']) {"
                     "    for (let i = 0; i < 3; ++i) {"
                     "      const a = document.createElement('a');"
                     "      a.href = '") + kScriptedAddress + "'; if (target) a.target = target;"
                     "      document.body.appendChild(a); a.click(); a.remove();"
                     "    }"
                     "  }"
                     "  const cover = document.createElement('a');"
                     "  cover.href = '" + kClickedAddress + "';"
                     "  cover.style.cssText = 'position:fixed;inset:0;z-index:2147483647;display:block;background:transparent';"
                     "  document.body.appendChild(cover);"
                     "  window.__QUOR__.invoke('report', {kind: 'links', ready: 'true'});"
                     "}, 1500);";
}

class SmokeRun {
 public:
  SmokeRun(platform::Desktop& desktop, bool first_run, std::string nonce, std::filesystem::path screenshot)
      : desktop_(desktop), first_run_(first_run), nonce_(std::move(nonce)), screenshot_(std::move(screenshot)) {}

  void on_main_event(const platform::WindowEvent& event) {
    if (event.kind == platform::WindowEvent::Kind::moved) ++main_moves_;
  }

  void on_report(const std::string& window, const std::string& args_json) {
    json args = json::parse(args_json);
    reports_[args.value("kind", "") + "@" + window] = args;
  }

  // One step of the run, on the main thread.
  void tick() {
    if (++ticks_ > kDeadlineTicks) return finish(false, "deadline passed in stage " + std::to_string(stage_));
    for (pid_t pid : web_processes()) seen_web_processes_.insert(pid);
    switch (stage_) {
      case 0:
        return wait_for_pages(1);
      case 1:
        return first_run_ ? start_checks() : check_storage();
      case 2:
        return wait_for_checks();
      case 3:
        return check_links();
      case 4:
        if (++settle_ < 10) return;  // let the shown windows paint
        if (auto saved = platform::save_screenshot(screenshot_); !saved) return finish(false, saved.error());
        return finish(true, "screenshot saved to " + screenshot_.string());
      case 5:
        return end_shared_process();
      case 6:
        return wait_for_pages(7);
      case 7:
        return check_reloaded();
    }
  }

  bool done() const { return done_; }
  bool passed() const { return passed_; }

 private:
  const json* report(const std::string& kind, std::string_view window) const {
    auto it = reports_.find(kind + "@" + std::string(window));
    return it == reports_.end() ? nullptr : &it->second;
  }

  void wait_for_pages(int next_stage) {
    bool all = true;
    for (auto window : config::kAppWindows) {
      const json* loaded = report("loaded", window);
      bool listens = window == config::kCardPreviewWindow || (loaded && loaded->value("listening", "") == "true");
      if (!loaded || loaded->value("label", "") != window || !listens) {
        all = false;
        (void)desktop_.eval(window, report_script("loaded", "{label: window.__QUOR__.window.label, listening: " +
                                                                std::string(ready_expression(window)) + "}"));
      }
    }
    if (all) stage_ = next_stage;
  }

  // All four pages run in one web process; it is killed, and each page then has to
  // report itself loaded again.
  void end_shared_process() {
    const std::vector<pid_t> web = web_processes();
    if (web.size() != 1) return finish(false, "the pages run in web processes " + describe(web) + ", not one");
    ended_process_ = web.front();
    for (auto window : config::kAppWindows) reports_.erase("loaded@" + std::string(window));
    reports_.erase("stored@" + std::string(config::kDashboardWindow));
    ::kill(ended_process_, SIGKILL);
    stage_ = 6;
  }

  void check_reloaded() {
    const json* stored = report("stored", config::kDashboardWindow);
    if (!stored) {
      (void)desktop_.eval(config::kDashboardWindow,
                          report_script("stored", "{value: localStorage.getItem('quor-smoke') || ''}"));
      return;
    }
    if (stored->value("value", "") != nonce_) {
      return finish(false, "local storage was lost with the web process: " + stored->dump());
    }
    const std::vector<pid_t> web = web_processes();
    if (web.size() != 1 || web.front() == ended_process_) {
      return finish(false, "after the web process " + std::to_string(ended_process_) +
                               " ended, the pages run in web processes " + describe(web));
    }
    finish(true, "local storage survived the restart; the pages came back in one new web process");
  }

  void start_checks() {
    (void)desktop_.emit("activity-update", R"("draft")");
    (void)desktop_.eval(config::kCardPreviewWindow, R"(window.__quorSetCardImage("assets/quor-mark.svg");)");
    (void)desktop_.eval(config::kDraftBadgesWindow, "window.__quorStartBadgeCalibration?.();");
    (void)desktop_.eval(config::kDashboardWindow,
                        "localStorage.setItem('quor-smoke', " + json(nonce_).dump() + ");");
    (void)desktop_.eval(config::kMainWindow,
                        "window.__QUOR__.invoke('framework:window.set_position', {x: 500, y: 500}).then("
                        "() => window.__QUOR__.invoke('report', {kind: 'refused', error: ''}),"
                        "(error) => window.__QUOR__.invoke('report', {kind: 'refused', error}));");
    // A message over the bridge's size cap is refused, both by the page's transport
    // and, when a script goes round it, by the native side.
    (void)desktop_.eval(config::kMainWindow,
                        "(async () => { const pad = 'x'.repeat(5 * 1024 * 1024);"
                        " const viaBridge = await window.__QUOR__.invoke('report', {kind: 'ignored', pad})"
                        "   .then(() => 'accepted', (error) => String(error));"
                        " const direct = await window.webkit.messageHandlers.quor.postMessage("
                        "   JSON.stringify({cmd: 'report', args: {kind: 'ignored', pad}}))"
                        "   .then((reply) => JSON.parse(reply).error || 'accepted', (error) => String(error));"
                        " window.__QUOR__.invoke('report', {kind: 'oversized', viaBridge, direct}); })();");
    (void)desktop_.eval(config::kMainWindow, "window.location.href = 'file:///';");
    (void)desktop_.set_outer_position(config::kCardPreviewWindow, {24 + 240 + 12, 80});
    (void)desktop_.show(config::kCardPreviewWindow);
    stage_ = 2;
  }

  void wait_for_checks() {
    const json* events = report("events", config::kMainWindow);
    const json* place = report("place", config::kMainWindow);
    const json* image = report("image", config::kCardPreviewWindow);
    const json* badges = report("badges", config::kDraftBadgesWindow);
    const json* refused = report("refused", config::kMainWindow);
    const json* font = report("font", config::kMainWindow);
    const json* oversized = report("oversized", config::kMainWindow);
    bool ok = oversized && events && events->value("text", "") == "Draft assistant" && font && font->value("loaded", "") == "true" && place &&
              image && image->value("image", "") == "assets/quor-mark.svg" && badges &&
              badges->value("calibrating", "") == "true" && refused;
    if (!ok) {
      (void)desktop_.eval(config::kMainWindow,
                          report_script("events", "{text: document.getElementById('mode-label').textContent}"));
      // The Mana font comes from the embedded table; a box instead of a glyph means it did not load.
      (void)desktop_.eval(config::kMainWindow,
                          "document.fonts.load('12px Mana', '\\ue600').then((faces) => window.__QUOR__.invoke('report',"
                          " {kind: 'font', loaded: String(faces.length > 0 && document.fonts.check('12px Mana', '\\ue600'))}));");
      (void)desktop_.eval(config::kMainWindow, report_script("place", "{href: location.href}"));
      (void)desktop_.eval(config::kCardPreviewWindow, report_script("image", "{image: document.getElementById('card-image').getAttribute('src') || ''}"));
      (void)desktop_.eval(config::kDraftBadgesWindow,
                          report_script("badges", "{calibrating: String(document.body.classList.contains('calibrating'))}"));
      return;
    }
    if (refused->value("error", "").find("is not allowed") == std::string::npos) {
      return finish(false, "a page moved a window: " + refused->dump());
    }
    for (const char* path : {"viaBridge", "direct"}) {
      if (oversized->value(path, "").find("too large") == std::string::npos) {
        return finish(false, "an oversized bridge message was not refused: " + oversized->dump());
      }
    }
    if (report("ignored", config::kMainWindow)) return finish(false, "an oversized bridge message reached a command");
    if (place->value("href", "") != "quor://app/index.html") return finish(false, "the view left the app: " + place->dump());
    if (main_moves_ == 0) return finish(false, "moving the overlay reported no move event");
    if (auto position = desktop_.outer_position(config::kMainWindow); position && position->x == 500) {
      return finish(false, "the refused move took effect");
    }
    stage_ = 3;
  }

  // Scripted clicks first, then a real one on the dashboard: once the real click's
  // address has reached the browser, it must be the only one that did.
  void check_links() {
    if (!report("links", config::kDashboardWindow)) {
      if (!links_started_) (void)desktop_.eval(config::kDashboardWindow, link_script());
      links_started_ = true;
      return;
    }
    if (!clicked_) {
      auto position = desktop_.outer_position(config::kDashboardWindow);
      auto size = desktop_.outer_size(config::kDashboardWindow);
      if (!position || !size) return finish(false, "the dashboard has no place on the screen");
      // Low and right on the dashboard, clear of the overlay and the card preview.
      int x = position->x + static_cast<int>(size->width) * 3 / 4;
      int y = position->y + static_cast<int>(size->height) * 3 / 4;
      if (!quor::testing::click_on_screen(x, y)) return finish(false, "cannot click through the X server's test extension");
      clicked_ = true;
      return;
    }
    std::string opened = browser_log();
    if (opened.find(kClickedAddress) == std::string::npos) return;
    if (++link_settle_ < 5) return;  // anything a script opened would have come first
    opened = browser_log();
    if (opened != std::string(kClickedAddress) + "\n") return finish(false, "the system browser was given: " + opened);
    stage_ = 4;
  }

  void check_storage() {
    const json* stored = report("stored", config::kDashboardWindow);
    if (!stored) {
      (void)desktop_.eval(config::kDashboardWindow,
                          report_script("stored", "{value: localStorage.getItem('quor-smoke') || ''}"));
      return;
    }
    if (stored->value("value", "") != nonce_) return finish(false, "local storage was lost: " + stored->dump());
    stage_ = 5;
  }

  void finish(bool passed, const std::string& message) {
    if (done_) return;
    // The pages' web process ends only where the second run ends it: one ending on its
    // own (a crash that the reload hides) fails the run.
    const size_t expected_processes = first_run_ ? 1 : 2;
    if (passed && seen_web_processes_.size() > expected_processes) {
      std::vector<pid_t> seen(seen_web_processes_.begin(), seen_web_processes_.end());
      return finish(false, "the pages ran in " + std::to_string(seen.size()) + " web processes one after another " +
                               describe(seen) + ", not " + std::to_string(expected_processes) +
                               ": a web process ended on its own");
    }
    std::fprintf(stderr, "[smoke %s] %s: %s\n", first_run_ ? "first run" : "second run", passed ? "ok" : "FAILED",
                 message.c_str());
    done_ = true;
    passed_ = passed;
    desktop_.exit(passed ? 0 : 1);
  }

  platform::Desktop& desktop_;
  bool first_run_;
  std::string nonce_;
  std::filesystem::path screenshot_;
  std::map<std::string, json> reports_;
  int main_moves_ = 0;
  pid_t ended_process_ = 0;
  std::set<pid_t> seen_web_processes_;
  int stage_ = 0;
  int ticks_ = 0;
  int settle_ = 0;
  bool links_started_ = false;
  bool clicked_ = false;
  int link_settle_ = 0;
  bool done_ = false;
  bool passed_ = false;
};

int run_once(bool first_run, const std::filesystem::path& data, const std::string& nonce,
             const std::filesystem::path& screenshot) {
  config::GeneratedContext context = config::build_context_or_exit();
  auto made = platform::make_gtk_desktop({config::asset_source(context.assets), data});
  if (!made) {
    std::fprintf(stderr, "[smoke] %s\n", made.error().c_str());
    return 1;
  }
  platform::Desktop& desktop = **made;
  config::apply_context(context, desktop);
  SmokeRun run(desktop, first_run, nonce, screenshot);
  desktop.set_command_handler(quor::testing::stub_command_handler(
      desktop, [&run](const std::string& window, const std::string& args) { run.on_report(window, args); }));

  for (const auto& options : {context.config.main_window, config::dashboard_window(true), config::card_preview_window(),
                              config::draft_badges_window()}) {
    if (auto created = desktop.create_window(options); !created) {
      std::fprintf(stderr, "[smoke] %s\n", created.error().c_str());
      return 1;
    }
  }
  (void)desktop.on_window_event(config::kMainWindow, [&run](platform::WindowEvent& event) { run.on_main_event(event); });
  (void)desktop.set_outer_position(config::kMainWindow, {24, 80});
  if (auto primary = desktop.primary_monitor(); primary && *primary) {
    (void)desktop.set_outer_position(config::kDraftBadgesWindow, {double((*primary)->position.x), double((*primary)->position.y), platform::Unit::physical});
    (void)desktop.set_inner_size(config::kDraftBadgesWindow, {double((*primary)->size.width), double((*primary)->size.height), platform::Unit::physical});
  }
  std::string tray_icon = *context.assets.lookup("/assets/favicon.png");
  if (auto tray = desktop.create_tray({"main", "Quor", tray_icon, {{"quit", "Quit"}}}, {}); !tray) {
    std::fprintf(stderr, "[smoke] tray: %s\n", tray.error().c_str());
    return 1;
  }

  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop) {
      std::this_thread::sleep_for(kTick);
      desktop.dispatch([&run] { run.tick(); });
    }
  });
  int code = desktop.run();
  stop = true;
  ticker.join();
  return run.passed() ? code : 1;
}

int run_child(const char* phase, const std::filesystem::path& data, const std::string& nonce,
              const std::filesystem::path& screenshot) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string data_text = data.string(), shot_text = screenshot.string();
  char* argv[] = {self.data(), const_cast<char*>(phase), data_text.data(), const_cast<char*>(nonce.c_str()),
                  shot_text.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ) != 0) return 1;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5) {
    bool first = std::string(argv[1]) == "first";
    return run_once(first, argv[2], argv[3], argv[4]);
  }
  std::filesystem::path screenshot = argc > 1 ? argv[1] : "gtk_smoke.png";
  std::string pattern = (std::filesystem::temp_directory_path() / "quor-smoke-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  std::filesystem::path data = pattern;
  std::string bin_pattern = (std::filesystem::temp_directory_path() / "quor-smoke-bin-XXXXXX").string();
  if (!mkdtemp(bin_pattern.data())) return 1;
  std::filesystem::path bin = bin_pattern;
  // A stand-in system browser: notes the address instead of opening it.
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$" << kBrowserLogVariable << "\"\n";
  }
  ::chmod((bin / "xdg-open").c_str(), 0755);
  std::string path_variable = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ::setenv("PATH", path_variable.c_str(), 1);
  ::setenv(kBrowserLogVariable, (bin / "opened.txt").c_str(), 1);

  std::string nonce = std::to_string(std::random_device{}());
  int code = run_child("first", data, nonce, screenshot);
  if (code == 0) code = run_child("second", data, nonce, screenshot);
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
  std::filesystem::remove_all(bin, ignored);
  return code;
}

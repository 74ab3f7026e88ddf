// The calibration smoke's part that asks for a calibration through the pages' bridge:
// the program's own set-up on the GTK desktop, in this process (as the program's main
// runs it), during a draft on openbox with xcompmgr. After a real click in the overlay,
// the companion, the card preview and the badge layer each ask for a calibration
// through the bridge with the overlay's own call: each is refused as a call from
// another window, and nothing takes the pointer or the keyboard. The overlay's same
// call then starts it, so the refusals are the windows', not the call's.
#include "calibration_bridge_smoke.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "app/commands.h"
#include "app/startup.h"
#include "config/app_config.h"
#include "config/app_windows.h"
#include "config/context_thread.h"
#include "platform/gtk/gtk_desktop.h"
#include "util/app_paths.h"
#include "util/file_replace.h"
#include "web_processes.h"

namespace quor::smoke {
namespace {

using namespace std::chrono_literals;

// The answers the program's commands gave to the bridge's calibration calls.
struct CalibrationCalls {
  struct Call {
    std::string window;
    bool started = false;
    std::string error;
  };
  std::mutex mutex;
  std::vector<Call> calls;
  // The badge layer's questions where the game's window is: its page asks them only
  // while it shows a draft and no calibration.
  std::atomic<size_t> geometry_polls{0};

  size_t count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
  // The first call from `window` among those made since the first `after`.
  std::optional<Call> from(const std::string& window, size_t after) {
    std::lock_guard lock(mutex);
    for (size_t i = after; i < calls.size(); ++i) {
      if (calls[i].window == window) return calls[i];
    }
    return std::nullopt;
  }
};

void set_environment(const fs::path& home, const fs::path& log) {
  for (const char* name : {"MTGA_DASHBOARD_OPEN", "QUOR_NO_DASHBOARD", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    ::unsetenv(name);
  }
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("USERPROFILE", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  ::setenv("QUOR_LOG_PATH", log.c_str(), 1);
  ::setenv("QUOR_OVERLAY_DEBUG", "1", 1);
}

// The steps, from a thread of their own while the main loop runs the program.
void drive(platform::Desktop& desktop, const std::atomic<const app::App*>& app, CalibrationCalls& calls,
           const fs::path& logs, const fs::path& log) {
  Screen screen;
  auto on_screen = [&](std::string_view role) {
    auto window = screen.window(role);
    return window && window->viewable;
  };
  expect(wait_until(30s, [&] { return app != nullptr; }), "the program's set-up did not finish");
  LogFeeder feeder(log);
  const std::vector<std::string> join = read_lines(logs / "dsk-event-join.log");
  const std::vector<std::string> draft = read_lines(logs / "premier-draft.log");
  feeder.feed(join, 0, join.size(), 20ms);
  feeder.feed(draft, 0, 2, 20ms);
  expect(wait_until(60s, [&] { return on_screen("main") && on_screen("draft-badges"); }),
         "the overlay and the badge layer are not on screen during the draft");
  auto layer_takes_input = [&] {
    auto layer = screen.window("draft-badges");
    return layer && screen.input_rectangles(*layer) > 0;
  };
  // The user's real click in the overlay, which the overlay's ✣ needs first, then the
  // window's page asks. A page that has not loaded yet misses the script, and the
  // overlay may not have had the click yet when its page asks: both are asked again,
  // until the call comes and is not refused for want of a click (within 60 s).
  auto ask_from = [&](std::string_view window) {
    const std::string label(window);
    std::optional<CalibrationCalls::Call> call;
    const auto until = Clock::now() + 60s;
    while (Clock::now() < until) {
      const ScreenWindow overlay = *screen.window("main");
      run_command({"xdotool", "mousemove", std::to_string(overlay.place.x + 30), std::to_string(overlay.place.y + 14),
                   "click", "1"});
      const size_t before = calls.count();
      desktop.dispatch([&desktop, label] {
        (void)desktop.eval(label, "window.__QUOR__.invoke('set_badge_calibration', { enabled: true }).catch(() => {});");
      });
      if (!wait_until(2s, [&] { return (call = calls.from(label, before)).has_value(); })) continue;
      if (call->error.find("starts with a click") == std::string::npos) return *call;
    }
    throw Failure("the calibration call from the " + label + " window never reached the program" +
                  (call ? " after a click: \"" + call->error + "\"" : ""));
  };

  for (std::string_view window : {config::kDashboardWindow, config::kCardPreviewWindow, config::kDraftBadgesWindow}) {
    const CalibrationCalls::Call call = ask_from(window);
    expect(!call.started && call.error.find("only be started from the overlay") != std::string::npos,
           "a calibration asked from the " + call.window + " window was not refused as such: \"" + call.error + "\"");
    // A calibration started after all would have reached the layer's page before its
    // second poll from now, and stopped its polls.
    const size_t polls = calls.geometry_polls;
    wait_until(10s, [&] { return calls.geometry_polls >= polls + 2; });
    expect(!layer_takes_input(), "the badge layer takes the pointer after a call from the " + call.window + " window");
    expect(screen.keyboard_free(), "the keyboard is held after a call from the " + call.window + " window");
    std::fprintf(stderr, "[calibration smoke] asked from the %s window: refused, nothing holds the pointer or keys\n",
                 call.window.c_str());
  }

  const CalibrationCalls::Call from_overlay = ask_from(config::kMainWindow);
  expect(from_overlay.started, "the overlay's own call after a click did not start it: \"" + from_overlay.error + "\"");
  expect(wait_until(10s, layer_takes_input), "the calibration the overlay started does not take the pointer");
  run_command({"xdotool", "key", "Escape"});
  expect(wait_until(10s, [&] { return !layer_takes_input() && screen.keyboard_free(); }),
         "Escape did not end the calibration the overlay started");
  std::fprintf(stderr, "[calibration smoke] the overlay's same call after a click starts it; Escape ends it\n");
}

}  // namespace

void calibration_from_another_window_part(const std::string&, const fs::path& logs, const fs::path& out_dir,
                                          const fs::path& home) {
  Screen screen;
  screen.stand_in_for_a_tray_host();
  Companions companions;
  companions.start_window_manager(screen, out_dir / "from_another_window_openbox.log");
  companions.start_compositor(screen, out_dir / "from_another_window_xcompmgr.log");

  const fs::path log = home / "Player.log";
  std::ofstream(log).close();
  set_environment(home, log);
  config::GeneratedContext context = config::build_context_or_exit();
  const fs::path data_dir = util::app_data_dir();
  expect(util::prepare_data_folder(data_dir).has_value() && app::prepare_data_subfolders(data_dir).has_value(),
         "cannot make the data folder");
  auto made = platform::make_gtk_desktop({config::asset_source(context.assets), data_dir});
  expect(made.has_value(), "no GTK desktop");
  platform::Desktop& desktop = **made;
  config::apply_context(context, desktop);
  platform::WindowOptions main_window = context.config.main_window;
  main_window.visible = false;
  expect(desktop.create_window(main_window).has_value(), "the overlay window was not made");

  CalibrationCalls calls;
  std::unique_ptr<app::Shell> shell;
  std::atomic<const app::App*> app = nullptr;
  desktop.dispatch([&] {
    app::StartupOptions options;
    options.services.data_dir = data_dir;
    options.version = context.config.version;
    auto set_up = app::setup_app(desktop, std::move(options));
    if (!set_up) {
      std::fprintf(stderr, "[calibration smoke] set-up failed: %s\n", set_up.error().c_str());
      desktop.exit(1);
      return;
    }
    shell = std::move(*set_up);
    // The program's own commands, the calibration's answers noted on their way back.
    desktop.set_command_handler([&calls, &app = *shell->app](const platform::CommandRequest& request) {
      auto result = app::invoke_handler(app, request);
      if (request.name == "sync_badge_geometry") ++calls.geometry_polls;
      if (request.name == "set_badge_calibration" && request.args_json.find("true") != std::string_view::npos) {
        std::lock_guard lock(calls.mutex);
        const bool started = result && *result;
        calls.calls.push_back({request.caller.window_label, started, result && !started ? result->error() : ""});
      }
      return result;
    });
    app = shell->app.get();
  });

  std::string failure;
  std::thread driver([&] {
    try {
      drive(desktop, app, calls, logs, log);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    desktop.dispatch([&] {
      if (const app::App* running = app.load()) running->quit(0);
      else desktop.exit(1);
    });
  });
  const int code = desktop.run();
  driver.join();
  // The program's threads still run, as at the program's own end: no destructors under
  // them. Its web process writes in the home folder until it has ended.
  (void)wait_until(10s, [] { return platform::testing::web_processes_of(::getpid()).empty(); });
  std::error_code ignored;
  fs::remove_all(home, ignored);
  if (failure.empty() && code == 0) {
    std::fprintf(stderr, "[calibration smoke calibration-from-another-window] ok\n");
    std::fflush(stderr);
    std::_Exit(0);
  }
  std::fprintf(stderr, "[calibration smoke calibration-from-another-window] FAILED: %s\n",
               failure.empty() ? "the program's loop ended with an error" : failure.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace quor::smoke

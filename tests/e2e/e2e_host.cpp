// The real program on the browser desktop, for the end-to-end tests: the same start
// as `quor` (context, private data folder, the `main` window, set-up with the log
// watcher and the visibility loop running, the real commands), but its windows are
// pages served over loopback HTTP to a browser the test drives, and the test plays
// the user through control lines.
//
// Environment as the program's own: USERPROFILE / HOME (the data folder),
// QUOR_LOG_PATH, MTGA_DASHBOARD_OPEN, QUOR_OVERLAY_DEBUG. Standard error carries the
// program's own lines.
//
// It prints one JSON line: {"origin": ..., "windows": {label: address, ...}}, then
// reads control lines on its standard input, each one JSON object:
//   {"windows": true}                     answers {label: {visible, x, y, width, height,
//                                         click_through, always_on_top, focused}}
//   {"eval": {"window": label, "script": text}}   runs a script in a window's page
//   {"emit": {"event": name, "payload": value}}   sends an event to every window
//   {"call": {"window": label, "hook": name, "args": [text, ...]}}
//                                         runs window.<hook>(...) with each text as a script string
//   {"log": true}                         answers every command a page called so far:
//                                         [{window, cmd, args, ok}, ...]
//   {"tray": item}                        clicks a tray menu item
//   {"close": label}                      the user closes a window
//   {"move": {"window", "x", "y"}}        the user moves a window (physical pixels)
//   {"resize": {"window", "width", "height"}}  the user resizes a window
//   {"quit": true}                        Quit as the tray does; the process ends with the loop's code
// A line with an "id" is answered, once it has been carried out on the main thread,
// by one output line {"id": id, "ok": true|false, "error"?: text, "value"?: ...}.
// When the input closes the program quits as the tray's Quit does.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/startup.h"
#include "config/app_config.h"
#include "config/context_thread.h"
#include "control_lines.h"
#include "platform/browser/browser_desktop.h"
#include "util/app_paths.h"
#include "util/file_replace.h"

using nlohmann::json;
namespace app = quor::app;
namespace config = quor::config;
namespace platform = quor::platform;

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "e2e host: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

// The shared window state, with what the shell's own window layer sets.
json window_state(const platform::BrowserDesktop& desktop) {
  json windows = quor::testing::window_state(desktop);
  for (auto& [label, window] : windows.items()) {
    const auto* state = desktop.state(label);
    window["click_through"] = state->click_through;
    window["always_on_top"] = state->always_on_top;
    window["focused"] = state->focused;
  }
  return windows;
}

// The commands the pages called, in the order they were answered.
class CallLog {
 public:
  void add(json entry) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(entry));
  }
  json all() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  json calls_ = json::array();
};

uint32_t whole_pixels(const json& value) {
  return value.is_number() ? static_cast<uint32_t>(std::max(0.0, value.get<double>())) : 0;
}

}  // namespace

int main() {
  config::GeneratedContext context = config::build_context_or_exit();
  const std::filesystem::path data_dir = quor::util::app_data_dir();
  (void)quor::util::create_private_folders(data_dir);
  platform::BrowserDesktop desktop(config::asset_source(context.assets));
  config::apply_context(context, desktop);
  if (auto created = desktop.create_window(context.config.main_window); !created) fatal(created.error());

  app::StartupOptions options;
  options.services.data_dir = data_dir;
  options.version = context.config.version;
  options.start_threads = true;
  auto shell = app::setup_app(desktop, std::move(options));
  if (!shell) fatal("Failed to setup app: " + shell.error());

  // The real commands, with every call logged for the test.
  CallLog calls;
  const app::App& application = *(*shell)->app;
  desktop.set_command_handler([&application, &calls](const platform::CommandRequest& request) {
    auto result = app::invoke_handler(application, request);
    calls.add({{"window", request.caller.window_label},
               {"cmd", request.name},
               {"args", json::parse(request.args_json, nullptr, false)},
               {"ok", result.has_value() && result->has_value()}});
    return result;
  });
  desktop.set_background_command_handler([&application, &calls](const platform::CommandRequest& request,
                                                                 const platform::Reply& reply) {
    if (!app::answer_in_background(application, request, reply)) return false;
    calls.add({{"window", request.caller.window_label},
               {"cmd", request.name},
               {"args", json::parse(request.args_json, nullptr, false)},
               {"ok", true}});
    return true;
  });

  // QUOR_E2E_PORT keeps the pages' origin, and so their stored data, the same from one
  // start to the next, as the desktop's own web views keep theirs.
  const char* port = std::getenv("QUOR_E2E_PORT");
  if (auto started = desktop.start(port ? std::atoi(port) : 0); !started) fatal(started.error());

  quor::testing::ControlLines control_lines(desktop, "e2e host");
  control_lines.print_addresses();

  std::thread control([&desktop, &calls, &control_lines] {
    control_lines.read([&desktop, &calls](const json& command, json& value) -> quor::Status {
      if (command.contains("windows")) {
        value = window_state(desktop);
      } else if (auto page = quor::testing::run_page_command(desktop, command)) {
        return *page;
      } else if (command.contains("log")) {
        value = calls.all();
      } else if (command.contains("tray")) {
        desktop.user_clicks_tray_item(command.value("tray", ""));
      } else if (command.contains("click")) {
        desktop.user_clicks_in(command.value("click", ""));
      } else if (command.contains("close")) {
        desktop.user_closes(command.value("close", ""));
      } else if (command.contains("move")) {
        const json& move = command["move"];
        desktop.user_moves(move.value("window", ""), {move.value("x", int32_t{0}), move.value("y", int32_t{0})});
      } else if (command.contains("resize")) {
        const json& resize = command["resize"];
        desktop.user_resizes(resize.value("window", ""),
                             {whole_pixels(resize.value("width", json())), whole_pixels(resize.value("height", json()))});
      } else if (command.contains("quit")) {
        desktop.user_clicks_tray_item("quit");
      } else {
        return quor::fail("unknown control line");
      }
      return {};
    });
    // The input closed: end in order, as the tray's Quit does.
    desktop.dispatch([&desktop] { desktop.user_clicks_tray_item("quit"); });
  });
  control.detach();

  const int code = desktop.run();
  // The watcher, the loop, the control reader and the page server (whose event
  // streams stay open while a browser shows the pages) still run: end here, without
  // destructors under them, as the program does.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// Serves the embedded pages to a browser for the page tests: the four windows (and
// one stray window outside them) over loopback HTTP, with the real bridge, access
// rules and configuration, and stand-in commands.
//
// It prints one JSON line: {"origin": ..., "windows": {label: address, ...}}, then
// reads control lines on its standard input, each one JSON object:
//   {"eval": {"window": label, "script": text}}   runs a script in a window's page
//   {"emit": {"event": name, "payload": value}}   sends an event to every window
// It ends when its input closes.
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "config/app_windows.h"
#include "config/context_thread.h"
#include "platform/browser/browser_desktop.h"
#include "stub_commands.h"

using nlohmann::json;
namespace config = quor::config;
namespace platform = quor::platform;

int main() {
  config::GeneratedContext context = config::build_context_or_exit();
  platform::BrowserDesktop desktop(config::asset_source(context.assets));
  config::apply_context(context, desktop);
  desktop.set_command_handler(quor::testing::stub_command_handler(desktop));

  platform::WindowOptions stray = config::card_preview_window();
  stray.label = "stray";
  for (const auto& options : {context.config.main_window, config::dashboard_window(false), config::card_preview_window(),
                              config::draft_badges_window(), stray}) {
    if (auto made = desktop.create_window(options); !made) {
      std::fprintf(stderr, "bridge server: %s\n", made.error().c_str());
      return 1;
    }
  }
  if (auto started = desktop.start(); !started) {
    std::fprintf(stderr, "bridge server: %s\n", started.error().c_str());
    return 1;
  }

  json windows = json::object();
  for (const auto& label : desktop.window_labels()) windows[label] = *desktop.window_url(label);
  std::cout << json{{"origin", desktop.origin()}, {"windows", windows}}.dump() << std::endl;

  std::thread control([&desktop] {
    std::string line;
    while (std::getline(std::cin, line)) {
      json command = json::parse(line, nullptr, false);
      if (!command.is_object()) continue;
      desktop.dispatch([&desktop, command] {
        quor::Status done;
        if (command.contains("eval")) {
          done = desktop.eval(command["eval"].value("window", ""), command["eval"].value("script", ""));
        } else if (command.contains("emit")) {
          done = desktop.emit(command["emit"].value("event", ""), command["emit"].value("payload", json()).dump());
        }
        if (!done) std::fprintf(stderr, "bridge server: %s\n", done.error().c_str());
      });
    }
    desktop.exit(0);
  });
  int code = desktop.run();
  control.join();
  desktop.stop();
  return code;
}

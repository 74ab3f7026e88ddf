// Serves the embedded pages to a browser for the page tests: the four windows (and
// one stray window outside them) over loopback HTTP, with the real bridge, access
// rules and configuration, and a scripted command handler in front of the stand-in
// commands.
//
// It prints one JSON line: {"origin": ..., "windows": {label: address, ...}}, then
// reads control lines on its standard input, each one JSON object:
//   {"eval": {"window": label, "script": text}}   runs a script in a window's page
//   {"emit": {"event": name, "payload": value}}   sends an event to every window
//   {"call": {"window": label, "hook": name, "args": [text, ...]}}
//                                                 runs window.<hook>(...) with each text as a script string
//   {"reply": {"cmd": name, "value": value}}      answers every later call of the command with the value
//   {"reject": {"cmd": name, "error": text, "times": n}}
//                                                 the next n calls (default 1) of the command fail with the text
//   {"reset": true}                               forgets every canned reply, rejection and logged call
//   {"log": true}                                 answers the calls made so far: [{window, cmd, args}, ...]
//   {"windows": true}                             answers the windows' recorded state
// A line with an "id" is answered, once it has been carried out, by one output line
// {"id": id, "ok": true|false, "error"?: text, "value"?: ...}; lines run in order on
// the main thread, as the pages' calls do, so an answered "log" holds every call
// that a page has seen answered before the line was sent.
//
// The commands of the shell's window layer answer null unless a reply is canned,
// so a page under test can call them without the real shell.
// It ends when its input closes.
#include <array>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "config/app_windows.h"
#include "config/context_thread.h"
#include "platform/bridge_script.h"
#include "platform/browser/browser_desktop.h"
#include "stub_commands.h"

using nlohmann::json;
namespace config = quor::config;
namespace platform = quor::platform;

namespace {

// Commands that answer nothing in the shell; a page may call them freely.
constexpr std::array kNullCommands = {
    "set_overlay_hidden",  "set_overlay_compact",  "set_draft_detail",      "fit_overlay_height",
    "move_overlay_by",     "reset_overlay_position", "set_badge_calibration", "show_card_preview",
    "move_card_preview",   "hide_card_preview",    "refresh_catalog",       "set_17lands_config",
    "sim_reset",
};

// Canned outcomes and the log of calls. Touched only on the main thread.
struct Script {
  std::map<std::string, std::string, std::less<>> replies;  // command -> reply JSON
  std::map<std::string, std::deque<std::string>, std::less<>> rejections;
  json log = json::array();
};

std::string window_state_json(const platform::BrowserDesktop& desktop) {
  json windows = json::object();
  for (const auto& label : desktop.window_labels()) {
    const auto* state = desktop.state(label);
    if (!state) continue;
    windows[label] = {{"visible", state->visible},
                      {"x", state->position.x},
                      {"y", state->position.y},
                      {"width", state->inner.width},
                      {"height", state->inner.height}};
  }
  return windows.dump();
}

}  // namespace

int main() {
  config::GeneratedContext context = config::build_context_or_exit();
  platform::BrowserDesktop desktop(config::asset_source(context.assets));
  config::apply_context(context, desktop);

  Script script;
  platform::CommandHandler stub = quor::testing::stub_command_handler(desktop);
  desktop.set_command_handler([&script, stub](const platform::CommandRequest& request) -> std::optional<platform::CommandResult> {
    json args = json::parse(request.args_json, nullptr, false);
    script.log.push_back({{"window", request.caller.window_label}, {"cmd", request.name}, {"args", args}});
    if (auto queued = script.rejections.find(request.name); queued != script.rejections.end() && !queued->second.empty()) {
      std::string error = std::move(queued->second.front());
      queued->second.pop_front();
      return quor::fail(std::move(error));
    }
    if (auto canned = script.replies.find(request.name); canned != script.replies.end()) return canned->second;
    if (auto answer = stub(request)) return answer;
    for (const char* name : kNullCommands) {
      if (request.name == name) return std::string("null");
    }
    return std::nullopt;
  });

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

  std::mutex output;
  auto print_line = [&output](const json& line) {
    std::lock_guard lock(output);
    std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
  };

  json windows = json::object();
  for (const auto& label : desktop.window_labels()) windows[label] = *desktop.window_url(label);
  print_line({{"origin", desktop.origin()}, {"windows", windows}});

  std::thread control([&desktop, &script, &print_line] {
    std::string line;
    while (std::getline(std::cin, line)) {
      json command = json::parse(line, nullptr, false);
      if (!command.is_object()) {
        std::fprintf(stderr, "bridge server: a control line is not a JSON object: %s\n", line.c_str());
        continue;
      }
      desktop.dispatch([&desktop, &script, &print_line, command] {
        quor::Status done;
        json value;
        if (command.contains("eval")) {
          done = desktop.eval(command["eval"].value("window", ""), command["eval"].value("script", ""));
        } else if (command.contains("emit")) {
          done = desktop.emit(command["emit"].value("event", ""), command["emit"].value("payload", json()).dump());
        } else if (command.contains("call")) {
          const json& call = command["call"];
          std::string text = "window." + call.value("hook", std::string()) + "(";
          bool first = true;
          for (const auto& arg : call.value("args", json::array())) {
            if (!first) text += ", ";
            text += platform::js_string(arg.is_string() ? arg.get<std::string>() : arg.dump());
            first = false;
          }
          done = desktop.eval(call.value("window", ""), text + ");");
        } else if (command.contains("reply")) {
          script.replies[command["reply"].value("cmd", "")] = command["reply"].value("value", json()).dump();
        } else if (command.contains("reject")) {
          const json& reject = command["reject"];
          auto& queue = script.rejections[reject.value("cmd", "")];
          for (int i = 0; i < reject.value("times", 1); ++i) queue.push_back(reject.value("error", std::string("rejected")));
        } else if (command.contains("reset")) {
          script = Script{};
        } else if (command.contains("log")) {
          value = script.log;
        } else if (command.contains("windows")) {
          value = json::parse(window_state_json(desktop));
        } else {
          done = quor::fail("unknown control line");
        }
        if (!done) std::fprintf(stderr, "bridge server: %s\n", done.error().c_str());
        if (command.contains("id")) {
          json answer = {{"id", command["id"]}, {"ok", done.has_value()}};
          if (!done) answer["error"] = done.error();
          if (!value.is_null()) answer["value"] = value;
          print_line(answer);
        }
      });
    }
    desktop.exit(0);
  });
  int code = desktop.run();
  control.join();
  desktop.stop();
  return code;
}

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
//   {"answer": {"cmd": name, "value": v} | {"cmd": name, "error": text}}
//                                                 answers the oldest held call of an updater function
//   {"program": true}                             (loopback update mode) answers the program file's text
// A line with an "id" is answered, once it has been carried out, by one output line
// {"id": id, "ok": true|false, "error"?: text, "value"?: ...}; lines run in order on
// the main thread, as the pages' calls do, so an answered "log" holds every call
// that a page has seen answered before the line was sent.
//
// The commands of the shell's window layer answer null unless a reply is canned,
// so a page under test can call them without the real shell.
//
// The updater's functions and the process restart are logged like commands (as
// "framework:updater.check", ...) and take canned outcomes too: a rejection, or a
// reply {"value": v, "events": [message, ...], "hold": bool} whose events go to the
// call's progress channel first, and which answers v, or waits for an "answer" line
// when it holds. Without a canned outcome the real updater answers; a restart is
// only logged (the server keeps running). With QUOR_BRIDGE_LOOPBACK_UPDATE set, the
// real updater asks a loopback HTTPS update host (made here, with a throwaway key)
// that offers 0.4.3, and installs it over a stand-in program in a temporary folder.
// It ends when its input closes.
#include <array>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "config/app_windows.h"
#include "config/context_thread.h"
#include "config/updater.h"
#include "control_lines.h"
#include "platform/bridge_script.h"
#include "platform/browser/browser_desktop.h"
#include "stub_commands.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/temp_dir.h"

using nlohmann::json;
namespace config = quor::config;
namespace platform = quor::platform;

namespace {

// Commands that answer nothing in the shell; a page may call them freely.
constexpr std::array kNullCommands = {
    "set_overlay_hidden",  "set_overlay_compact",  "set_draft_detail",      "fit_overlay_height",
    "move_overlay_by",     "reset_overlay_position", "set_badge_calibration", "show_card_preview",
    "move_card_preview",   "hide_card_preview",    "refresh_catalog",       "set_17lands_config",
    "sim_reset",           "badge_calibration_drawn",
};

// Canned outcomes and the log of calls. Touched only on the main thread.
struct Script {
  std::map<std::string, std::string, std::less<>> replies;  // command -> reply JSON
  std::map<std::string, std::deque<std::string>, std::less<>> rejections;
  json log = json::array();
  std::map<std::string, std::deque<platform::Reply>, std::less<>> held;  // updater calls waiting for "answer"
};

constexpr std::array kScriptedFunctions = {"updater.check", "updater.download", "updater.install",
                                           "updater.download_and_install", "process.restart"};

// A loopback update host offering 0.4.3 of a stand-in program, and the updater set to it.
struct LoopbackUpdate {
  quor::testing::LoopbackServer server{quor::testing::LoopbackScheme::https_self_signed};
  quor::util::CurlTransport transport{server.certificate_pem()};
  quor::testing::MinisignKeyPair key = quor::testing::make_minisign_key_pair();
  quor::testing::TempDir folder;
  std::filesystem::path program = folder.write("quor", program_bytes("old build"));

  static std::string program_bytes(std::string_view marker) {
    std::string bytes(64, '\0');
    bytes.replace(0, 7, "\x7F" "ELF\x02\x01\x01");
    bytes[16] = 2;   // an executable
    bytes[18] = 62;  // for x86-64
    return bytes + std::string(marker);
  }

  std::shared_ptr<config::Updater> updater() {
    const std::string package = program_bytes("new build");
    server.on("GET", "/quor", quor::testing::ScriptedReply{200, {}, package});
    json manifest{{"version", "0.4.3"},
                  {"platforms",
                   {{"linux-x86_64-bin",
                     {{"url", server.base_url() + "/quor"},
                      {"signature", quor::testing::base64_text(quor::testing::minisign_signature_file(package, key))}}}}}};
    server.on("GET", "/latest.json", quor::testing::ScriptedReply{200, {}, manifest.dump()});
    config::UpdaterOptions options;
    options.settings = {{server.base_url() + "/latest.json"}, key.public_key_text()};
    options.transport = &transport;
    options.executable = program;
    return std::make_shared<config::Updater>(options);
  }
};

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

  // The updater's functions, with canned outcomes in front of them.
  std::unique_ptr<LoopbackUpdate> loopback;
  std::shared_ptr<config::Updater> updater;
  if (std::getenv("QUOR_BRIDGE_LOOPBACK_UPDATE")) {
    loopback = std::make_unique<LoopbackUpdate>();
    updater = loopback->updater();
  } else {
    config::UpdaterOptions options;
    options.settings = context.config.updater;
    updater = std::make_shared<config::Updater>(options);
  }
  auto real_functions = config::updater_functions(desktop, updater);
  for (std::string_view function : kScriptedFunctions) {
    platform::FrameworkFunctionImpl real;
    if (auto found = real_functions.find(std::string(function)); found != real_functions.end()) real = found->second;
    (void)desktop.provide_framework_function(function, [&desktop, &script, real, function](
                                                           const platform::CommandRequest& request, platform::Reply reply) {
      const std::string cmd = "framework:" + std::string(function);
      json args = json::parse(request.args_json, nullptr, false);
      script.log.push_back({{"window", request.caller.window_label}, {"cmd", cmd}, {"args", args}});
      if (auto queued = script.rejections.find(cmd); queued != script.rejections.end() && !queued->second.empty()) {
        std::string error = std::move(queued->second.front());
        queued->second.pop_front();
        return reply.reject(std::move(error));
      }
      auto canned = script.replies.find(cmd);
      if (canned == script.replies.end()) {
        if (real) return real(request, reply);
        reply.resolve("null");  // a restart, only logged
        return;
      }
      json outcome = json::parse(canned->second, nullptr, false);
      auto channel = platform::parse_channel_argument(args.value("onEvent", std::string()));
      if (channel) {
        for (const auto& message : outcome.value("events", json::array())) {
          (void)desktop.send_to_channel(request.caller.window_label, *channel, message.dump());
        }
      }
      if (outcome.value("hold", false)) return script.held[cmd].push_back(reply);
      reply.resolve(outcome.value("value", json()).dump());
    });
  }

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

  quor::testing::ControlLines control_lines(desktop, "bridge server");
  control_lines.print_addresses();

  std::thread control([&desktop, &script, &loopback, &control_lines] {
    control_lines.read([&desktop, &script, &loopback](const json& command, json& value) -> quor::Status {
      if (auto page = quor::testing::run_page_command(desktop, command)) return *page;
      if (command.contains("reply")) {
        script.replies[command["reply"].value("cmd", "")] = command["reply"].value("value", json()).dump();
      } else if (command.contains("reject")) {
        const json& reject = command["reject"];
        auto& queue = script.rejections[reject.value("cmd", "")];
        for (int i = 0; i < reject.value("times", 1); ++i) queue.push_back(reject.value("error", std::string("rejected")));
      } else if (command.contains("reset")) {
        script = Script{};
      } else if (command.contains("log")) {
        value = script.log;
      } else if (command.contains("answer")) {
        const json& answer = command["answer"];
        auto& held = script.held[answer.value("cmd", "")];
        if (held.empty()) return quor::fail("no held call to answer");
        platform::Reply reply = held.front();
        held.pop_front();
        if (answer.contains("error")) reply.reject(answer.value("error", std::string()));
        else reply.resolve(answer.value("value", json()).dump());
      } else if (command.contains("program")) {
        if (!loopback) return quor::fail("no loopback update");
        value = std::filesystem::exists(loopback->program) ? quor::testing::TempDir::read(loopback->program).substr(64) : "";
      } else if (command.contains("windows")) {
        value = quor::testing::window_state(desktop);
      } else {
        return quor::fail("unknown control line");
      }
      return {};
    });
    desktop.exit(0);
  });
  int code = desktop.run();
  control.join();
  desktop.stop();
  return code;
}

#include "control_lines.h"

#include <cstdio>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/bridge_script.h"
#include "platform/browser/browser_desktop.h"

using nlohmann::json;

namespace quor::testing {

ControlLines::ControlLines(platform::BrowserDesktop& desktop, std::string program)
    : desktop_(desktop), program_(std::move(program)) {}

void ControlLines::print(const json& line) {
  std::lock_guard lock(output_);
  std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
}

void ControlLines::print_addresses() {
  json windows = json::object();
  for (const auto& label : desktop_.window_labels()) windows[label] = *desktop_.window_url(label);
  print({{"origin", desktop_.origin()}, {"windows", windows}});
}

void ControlLines::read(ControlHandler handler) {
  // Shared by the lines still waiting on the loop when the input closes.
  auto shared_handler = std::make_shared<const ControlHandler>(std::move(handler));
  std::string line;
  while (std::getline(std::cin, line)) {
    json command = json::parse(line, nullptr, false);
    if (!command.is_object()) {
      std::fprintf(stderr, "%s: a control line is not a JSON object: %s\n", program_.c_str(), line.c_str());
      continue;
    }
    desktop_.dispatch([this, shared_handler, command] {
      json value;
      const Status done = (*shared_handler)(command, value);
      if (!done) std::fprintf(stderr, "%s: %s\n", program_.c_str(), done.error().c_str());
      if (command.contains("id")) {
        json answer = {{"id", command["id"]}, {"ok", done.has_value()}};
        if (!done) answer["error"] = done.error();
        if (!value.is_null()) answer["value"] = value;
        print(answer);
      }
    });
  }
}

std::optional<Status> run_page_command(platform::BrowserDesktop& desktop, const json& command) {
  if (command.contains("eval")) {
    return desktop.eval(command["eval"].value("window", ""), command["eval"].value("script", ""));
  }
  if (command.contains("emit")) {
    return desktop.emit(command["emit"].value("event", ""), command["emit"].value("payload", json()).dump());
  }
  if (command.contains("call")) {
    const json& call = command["call"];
    std::string text = "window." + call.value("hook", std::string()) + "(";
    bool first = true;
    for (const auto& arg : call.value("args", json::array())) {
      if (!first) text += ", ";
      text += platform::js_string(arg.is_string() ? arg.get<std::string>() : arg.dump());
      first = false;
    }
    return desktop.eval(call.value("window", ""), text + ");");
  }
  return std::nullopt;
}

json window_state(const platform::BrowserDesktop& desktop) {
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
  return windows;
}

}  // namespace quor::testing

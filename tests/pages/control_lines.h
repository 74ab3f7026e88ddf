#pragma once

// Control lines: how a test drives a program on the browser desktop (the page tests'
// bridge server, the end-to-end host). The program prints one JSON line with its
// pages' addresses, then reads one JSON object a line on its standard input; each
// line is carried out on the desktop's loop, in order, and a line with an "id" is
// answered by one output line {"id": id, "ok": true|false, "error"?: text, "value"?: ...}.
// Each program has its own commands; "eval", "emit" and "call" are common to both.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "util/result.h"

namespace quor::platform {
class BrowserDesktop;
}

namespace quor::testing {

// Carries out one control line on the desktop's loop; sets `value` when the line asks for one.
using ControlHandler = std::function<Status(const nlohmann::json& command, nlohmann::json& value)>;

class ControlLines {
 public:
  // `program` starts the program's lines on standard error ("e2e host: ...").
  ControlLines(platform::BrowserDesktop& desktop, std::string program);

  // The first output line: {"origin": ..., "windows": {label: address, ...}}.
  void print_addresses();

  // Reads control lines until the input closes. Run it on a thread of its own; every
  // line is handed to `handler` on the desktop's loop, so this object must outlive the loop.
  void read(ControlHandler handler);

 private:
  void print(const nlohmann::json& line);

  platform::BrowserDesktop& desktop_;
  std::string program_;
  std::mutex output_;
};

// The commands every such program takes:
//   {"eval": {"window": label, "script": text}}   runs a script in a window's page
//   {"emit": {"event": name, "payload": value}}   sends an event to every window
//   {"call": {"window": label, "hook": name, "args": [text, ...]}}
//                                                 runs window.<hook>(...) with each text as a script string
// nullopt for any other line.
std::optional<Status> run_page_command(platform::BrowserDesktop& desktop, const nlohmann::json& command);

// Each window's recorded state: {label: {visible, x, y, width, height}}.
nlohmann::json window_state(const platform::BrowserDesktop& desktop);

}  // namespace quor::testing

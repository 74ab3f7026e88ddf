#pragma once

#include <functional>
#include <string>

#include "platform/bridge.h"
#include "platform/desktop.h"

namespace quor::testing {

// A stand-in for the application's commands, for the page and GUI tests:
//   get_version, get_snapshot, sync_badge_geometry, cursor_position - fixed answers;
//   echo {...}                      - answers its arguments;
//   fail {message}                  - fails with that text;
//   emit_sequence {event, count}    - emits `count` events {"seq": i}, then answers null;
//   progress {onProgress}           - sends three messages to the page's channel;
//   report {...}                    - hands its arguments and the caller's window to `on_report`.
platform::CommandHandler stub_command_handler(
    platform::Desktop& desktop,
    std::function<void(const std::string& window, const std::string& args_json)> on_report = {});

}  // namespace quor::testing

/*
 * Checks page calls against the access rules and delivers one answer per call. A call passes only
 * from an own page whose window label is in the right list: one list covers the application's
 * commands, and each granted framework function has its own. Copies of a Reply share one State,
 * whose atomic flag lets the first answer through to the sink and whose destructor answers if
 * nobody did.
 */
#include "platform/bridge.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>

namespace quor::platform {
namespace {

// The size is written out: one name too many fails to compile, while a size too large leaves empty
// names at the end, and is_framework_function("") would turn true.
constexpr std::array<std::string_view, 30> kFrameworkFunctions = {
    // the application's identity
    "app.name", "app.version", "app.identifier",
    // events between pages and native code
    "event.listen", "event.unlisten", "event.emit", "event.emit_to",
    // read-only queries about the calling window and the monitors
    "window.list", "window.inner_size", "window.outer_size", "window.outer_position", "window.scale_factor",
    "window.is_visible", "window.current_monitor", "window.primary_monitor", "window.available_monitors",
    // functions that change the calling window
    "window.show", "window.hide", "window.focus", "window.close", "window.set_size", "window.set_position",
    "window.set_always_on_top", "window.set_ignore_cursor_events",
    // the process
    "process.exit", "process.restart",
    // self-update, supplied by the application
    "updater.check", "updater.download", "updater.install", "updater.download_and_install"};

bool contains(const std::vector<std::string>& labels, std::string_view label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

const std::vector<std::string> kNoWindows;

}  // namespace

Result<uint64_t> parse_channel_argument(std::string_view argument) {
  if (!argument.starts_with(kChannelPrefix)) return fail("the argument is not a channel");
  std::string_view digits = argument.substr(kChannelPrefix.size());
  uint64_t id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // from_chars reports a sign, a leading space or an overflow as an error, but stops quietly at a
  // later non-digit. The end check is what refuses "__QUOR_CHANNEL__:12x" after 12 was read.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return fail("the argument is not a channel");
  }
  return id;
}

std::span<const std::string_view> framework_functions() { return kFrameworkFunctions; }

bool is_framework_function(std::string_view name) {
  return std::find(kFrameworkFunctions.begin(), kFrameworkFunctions.end(), name) != kFrameworkFunctions.end();
}

AccessRules& AccessRules::allow_commands(std::vector<std::string> windows) {
  command_windows_ = std::move(windows);
  return *this;
}

// A second grant for a function replaces its window list: {"a"} and then {"b"} leaves only "b".
AccessRules& AccessRules::grant(std::string function, std::vector<std::string> windows) {
  auto existing = std::find_if(grants_.begin(), grants_.end(), [&](const Grant& g) { return g.function == function; });
  if (existing != grants_.end()) {
    existing->windows = std::move(windows);
  } else {
    grants_.push_back({std::move(function), std::move(windows)});
  }
  return *this;
}

bool AccessRules::allows_command(const CallerInfo& caller) const {
  return caller.own_page && contains(command_windows_, caller.window_label);
}

bool AccessRules::allows_function(std::string_view function, const CallerInfo& caller) const {
  return caller.own_page && contains(windows_for(function), caller.window_label);
}

const std::vector<std::string>& AccessRules::windows_for(std::string_view function) const {
  for (const auto& grant : grants_) {
    if (grant.function == function) return grant.windows;
  }
  // Without a grant the reference goes to a shared empty list, so allows_function finds no label
  // and refuses.
  return kNoWindows;
}

struct Reply::State {
  explicit State(Sink s) : sink(std::move(s)) {}
  ~State() {
    // Runs on whichever thread drops the last copy.
    if (!answered.exchange(true)) sink(fail("the call was dropped without an answer"));
  }
  void answer(CommandResult result) {
    // exchange sets the flag and returns its old value in one step, so of two threads answering at
    // once just one calls the sink.
    if (!answered.exchange(true)) sink(std::move(result));
  }
  Sink sink;
  std::atomic<bool> answered{false};
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

void Reply::resolve(std::string value_json) const { state_->answer(std::move(value_json)); }

void Reply::reject(std::string message) const { state_->answer(fail(std::move(message))); }

}  // namespace quor::platform

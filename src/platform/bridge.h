#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quor::platform {

// Who sent a page request. The label is the window the backend received the
// request in, never a value the page supplies. `own_page` holds only when the
// request came from the main frame of one of the application's own pages.
// The largest bridge message a page may send, in bytes. A bigger one is refused
// before it is parsed, whichever way it came (script message or loopback HTTP).
inline constexpr std::size_t kMaxPageMessageBytes = 4 * 1024 * 1024;
// The largest reply a page is sent, in bytes of its JSON text. A bigger one reaches the
// page as the rejection "the reply is too large", so no reply can stall a page.
inline constexpr std::size_t kMaxPageReplyBytes = 16 * 1024 * 1024;

struct CallerInfo {
  std::string window_label;
  bool own_page = false;
};

// A page's request: an application command or a framework function
// ("framework:" followed by the function's name), with its arguments as JSON text.
struct CommandRequest {
  std::string_view name;
  std::string_view args_json;  // always a JSON object
  const CallerInfo& caller;
};

// A command's answer: the JSON text of the reply value ("null" for nothing), or an
// error text, which the page receives as the rejection of its call.
using CommandResult = Result<std::string>;

// The application's command dispatcher. It answers nullopt for a name it does not
// know; the page then receives "Command <name> not found".
using CommandHandler = std::function<std::optional<CommandResult>(const CommandRequest&)>;

// The page calls a framework function by this prefix and the function's name.
inline constexpr std::string_view kFrameworkPrefix = "framework:";

// A page passes a progress channel (`new window.__QUOR__.Channel(fn)`) inside a
// call's arguments, where it arrives as this prefix followed by the channel's id.
inline constexpr std::string_view kChannelPrefix = "__QUOR_CHANNEL__:";

// The channel id of such an argument; an error for any other text.
Result<uint64_t> parse_channel_argument(std::string_view argument);

// The framework's own functions, "group.name". Window-changing functions are part
// of the catalogue so that the access rules, not their absence, refuse them.
std::span<const std::string_view> framework_functions();
bool is_framework_function(std::string_view name);

// Which windows may call the application's commands and which framework
// functions. Every grant also needs the caller to be one of the application's own
// pages. An empty table refuses everything.
class AccessRules {
 public:
  AccessRules& allow_commands(std::vector<std::string> windows);
  AccessRules& grant(std::string function, std::vector<std::string> windows);

  bool allows_command(const CallerInfo& caller) const;
  bool allows_function(std::string_view function, const CallerInfo& caller) const;
  const std::vector<std::string>& windows_for(std::string_view function) const;

 private:
  struct Grant {
    std::string function;
    std::vector<std::string> windows;
  };
  std::vector<std::string> command_windows_;
  std::vector<Grant> grants_;
};

// The answer to one page request, for framework functions that finish later. Can
// be answered from any thread, once; later answers are ignored. A reply dropped
// unanswered rejects the call, so a page never waits forever.
class Reply {
 public:
  using Sink = std::function<void(CommandResult)>;
  explicit Reply(Sink sink);
  void resolve(std::string value_json) const;
  void reject(std::string message) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Takes the commands that are answered away from the main loop: it answers true for a
// request it takes, and then resolves or rejects the reply later, from any thread, while
// the loop goes on answering the other pages. The request's texts live only for the call.
using BackgroundCommandHandler = std::function<bool(const CommandRequest&, const Reply&)>;

}  // namespace quor::platform

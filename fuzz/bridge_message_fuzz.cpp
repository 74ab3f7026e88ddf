// Bridge messages from a page, as the desktop layer receives them: the message is parsed
// (under its nesting limit), the caller and its token checked, and the command or
// framework function run. The application's side answers with the arguments it got,
// sends a message to every channel named in them and rejects a call on request; every
// framework function is granted, and one is supplied that answers later.
#include <memory>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/bridge.h"
#include "platform/headless/headless_desktop.h"
#include "util/json_document.h"

namespace platform = quor::platform;

namespace {

std::optional<platform::CommandResult> echo_command(platform::HeadlessDesktop& desktop,
                                                    const platform::CommandRequest& request) {
  if (request.name == "reject") return quor::fail("rejected");
  if (auto args = quor::util::json::parse(request.args_json)) {
    for (const auto& member : args->root().members()) {
      if (!member.value.is_string()) continue;
      if (auto channel = platform::parse_channel_argument(member.value.as_string())) {
        (void)desktop.send_to_channel(request.caller.window_label, *channel, request.args_json);
      }
    }
  }
  return std::string(request.args_json);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quor::fuzz::as_text(data, size);
  const uint8_t selector = quor::fuzz::take_selector(text);

  platform::HeadlessDesktop desktop;
  for (const char* label : {"main", "dashboard"}) {
    if (!desktop.create_window({.label = label, .page = "index.html", .title = label})) std::abort();
  }
  platform::AccessRules rules;
  rules.allow_commands({"main"});
  for (std::string_view function : platform::framework_functions()) rules.grant(std::string(function), {"main"});
  desktop.set_access_rules(std::move(rules));
  desktop.set_command_handler([&desktop](const platform::CommandRequest& request) { return echo_command(desktop, request); });
  (void)desktop.provide_framework_function("updater.check", [&desktop](const platform::CommandRequest& request,
                                                                       platform::Reply reply) {
    desktop.dispatch([reply, args = std::string(request.args_json)] { reply.resolve(args); });
  });

  const bool own_page = (selector & 1) != 0;
  const std::string_view token = (selector & 2) != 0 ? "page-token" : "";
  auto answer = desktop.post_from_page((selector & 4) != 0 ? "dashboard" : "main", text, own_page, token);
  desktop.drain();
  if (!answer->has_value()) std::abort();  // every call is answered
  return 0;
}

/*
 * Matches the request's name down a chain of ifs and answers in JSON text. Some branches first
 * push messages through the desktop, and a failed send becomes a failed command. No state is kept
 * between calls beyond the captured desktop and callback.
 */
#include "stub_commands.h"

#include <nlohmann/json.hpp>

namespace quor::testing {

using nlohmann::json;

// The handler keeps a reference to `desktop`, which must outlive it, but its own copy of
// `on_report`.
platform::CommandHandler stub_command_handler(
    platform::Desktop& desktop, std::function<void(const std::string&, const std::string&)> on_report) {
  return [&desktop, on_report](const platform::CommandRequest& request) -> std::optional<platform::CommandResult> {
    // Runs before the name is checked, so malformed JSON throws even for commands that ignore
    // their arguments.
    const json args = json::parse(request.args_json);
    const std::string_view name = request.name;
    if (name == "get_version") return std::string(R"("v0.4.2")");
    if (name == "get_snapshot") {
      return std::string(
          R"({"activity":"","deck":null,"draft":null,"draft_summary":null,"overlay_tab":null,"sim":null,"user_hidden":false})");
    }
    if (name == "sync_badge_geometry") return std::string("null");
    if (name == "cursor_position") return std::string(R"({"x":-10000.0,"y":-10000.0})");
    if (name == "echo") return std::string(request.args_json);
    if (name == "fail") return fail(args.value("message", std::string("failed")));
    if (name == "emit_sequence") {
      const std::string event = args.value("event", std::string("sequence"));
      const int count = args.value("count", 0);
      // A count of 3 sends seq 0, 1, 2; zero or less sends nothing. Events sent before a failure
      // stay sent.
      for (int i = 0; i < count; ++i) {
        if (auto sent = desktop.emit(event, json{{"seq", i}}.dump()); !sent) return fail(sent.error());
      }
      return std::string("null");
    }
    if (name == "progress") {
      auto id = platform::parse_channel_argument(args.value("onProgress", std::string()));
      if (!id) return fail("onProgress must be a channel");
      // The single chunk of 30 adds up to the announced length.
      for (const char* message : {R"({"event":"Started","contentLength":30})", R"({"event":"Progress","chunkLength":30})",
                                  R"({"event":"Finished"})"}) {
        if (auto sent = desktop.send_to_channel(request.caller.window_label, *id, message); !sent) return fail(sent.error());
      }
      return std::string("null");
    }
    if (name == "report") {
      if (on_report) on_report(request.caller.window_label, std::string(request.args_json));
      return std::string("null");
    }
    // An unknown name yields no result, unlike the text "null", which is an answer.
    return std::nullopt;
  };
}

}  // namespace quor::testing

#pragma once
// The native end of the command bridge: the 23 commands that the pages call, their
// typed arguments and their replies.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "platform/bridge.h"

namespace quor::app {

// Decodes the arguments of a known command and runs its body. Answers nullopt for a
// name outside the 23 (the bridge then says "Command <name> not found"). A missing
// or ill-typed argument is rejected before the body runs with "invalid args `key`
// for command `name`: <reason>"; an exception of a body becomes its rejection.
std::optional<platform::CommandResult> invoke_handler(const App& app, const platform::CommandRequest& request);

// Takes the commands answered off the main loop (get_match_history, where the
// application has a thread for it) and answers true for them; see
// platform::BackgroundCommandHandler.
bool answer_in_background(const App& app, const platform::CommandRequest& request, const platform::Reply& reply);

// The reply of get_snapshot: what the overlay shows right now.
nlohmann::json overlay_snapshot(Engine& engine);

// "v0.4.2", or "v0.4.2 (g<sha>)" when QUOR_GIT_SHA is set to valid, non-empty text.
std::string version_text(std::string_view version);

}  // namespace quor::app

#pragma once

#include <span>
#include <string_view>

#include "platform/bridge.h"

namespace quor::config {

// The framework functions that the application's pages may call: the identity
// queries, events, read-only window and monitor queries, the process exit and
// restart, and the updater. Nothing that changes a window is granted: pages move
// and size windows only through the application's own commands.
std::span<const std::string_view> granted_framework_functions();

// The rules fixed at build time: the application's commands and the granted
// framework functions, for the four windows, for the application's own pages only.
platform::AccessRules app_access_rules();

}  // namespace quor::config

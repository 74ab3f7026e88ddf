#pragma once

#include <string_view>
#include <vector>

#include "platform/bridge.h"

namespace quor::config {

// The framework functions that the application's pages call, each granted only to
// the windows whose page calls it: event subscription (overlay, dashboard, badge
// layer), and the updater and the process restart (overlay). Nothing that changes a
// window, sends an event or ends the process is granted: pages move and size windows
// only through the application's own commands.
std::vector<std::string_view> granted_framework_functions();

// The rules fixed at build time: the application's commands for the four windows,
// the functions above for their windows, for the application's own pages only.
platform::AccessRules app_access_rules();

}  // namespace quor::config

#pragma once

#include <string_view>

#include "util/result.h"

namespace quor::platform {

// Opens an http or https address in the user's browser with xdg-open, started
// from an argument vector (no shell), detached, its output discarded. Any other
// address is refused.
Status open_in_system_browser(std::string_view uri);

// Whether an address may be handed to the system browser.
bool is_web_address(std::string_view uri);

}  // namespace quor::platform

#pragma once

#include <string>
#include <string_view>

namespace quor::platform::gtk {

// The scheme the pages come from (quor://app/<path>) and the name of the bridge's
// script message handler.
inline constexpr char kScheme[] = "quor";
inline constexpr std::string_view kAppPrefix = "quor://app/";
inline constexpr char kHandlerName[] = "quor";

// The bridge's transport in the page, with the message size cap filled in.
std::string transport_script();

// Whether an address is one of the application's own pages.
bool is_app_uri(const char* uri);

// A fresh token for a view's bridge (32 hex digits).
std::string random_token();

}  // namespace quor::platform::gtk

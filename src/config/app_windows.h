#pragma once

#include <array>
#include <string_view>

#include "platform/window_options.h"

namespace quor::config {

// The labels of the application's four windows.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kDashboardWindow = "dashboard";
inline constexpr std::string_view kCardPreviewWindow = "card-preview";
inline constexpr std::string_view kDraftBadgesWindow = "draft-badges";
inline constexpr std::array<std::string_view, 4> kAppWindows = {kMainWindow, kCardPreviewWindow, kDashboardWindow,
                                                               kDraftBadgesWindow};

// The overlay panel: frameless, transparent, above other windows, on every
// workspace, with a taskbar button, taking no focus when it opens.
platform::WindowOptions main_window();
// The companion window, centred on the primary monitor.
platform::WindowOptions dashboard_window(bool visible);
// The card image beside the overlay: never activated, never in the taskbar.
platform::WindowOptions card_preview_window();
// The badge layer over the game. It lets pointer input through to the game, so a
// full-screen window above it never swallows a click; only while the badges are
// being calibrated does it take the pointer.
platform::WindowOptions draft_badges_window();

}  // namespace quor::config

#pragma once

#include <optional>
#include <string>

#include "platform/geometry.h"

namespace quor::platform {

// Everything a window is created with. Unset settings keep the usual desktop
// defaults: decorated, resizable, focusable and shown in the taskbar.
struct WindowOptions {
  std::string label;  // the window's name in every call, e.g. "main"
  std::string page;   // the application page it opens, e.g. "index.html"
  std::string title;
  std::optional<LogicalSize> size;      // none: the backend's default size
  std::optional<LogicalSize> min_size;  // a floor for resizing by hand
  bool centered = false;                // centred on the primary monitor
  bool transparent = false;             // window and page background see-through
  bool decorations = true;              // frame and title bar
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focusable = true;  // false: never activated, never takes the keyboard focus
  bool resizable = true;
  bool visible_on_all_workspaces = false;
  bool visible = true;
  // Pointer input passes through to whatever lies below the window, until
  // set_click_through(label, false) turns it off.
  bool click_through = false;
};

}  // namespace quor::platform

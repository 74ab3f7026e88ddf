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
  // The CSS colour ("#0e1118") the window shows from its first frame, before its page
  // has drawn, and under a see-through page on a screen that cannot show see-through
  // windows (no compositing manager). Empty: none.
  std::string background;
  bool decorations = true;              // frame and title bar
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focusable = true;  // false: never activated, never takes the keyboard focus
  bool resizable = true;
  bool visible_on_all_workspaces = false;
  bool visible = true;
  // Pointer input passes through to whatever lies below the window, until
  // set_click_through(label, false) turns it off. A see-through window created so is
  // a layer over the screen: a backend shows it only where see-through windows can
  // be seen through, and gives it no window-manager frame.
  bool click_through = false;
};

}  // namespace quor::platform

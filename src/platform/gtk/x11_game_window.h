#pragma once
// The game's top-level window and the pointer, read from the X server (an X11 session,
// or XWayland under Wayland) over a connection of this object's own. No Xlib type
// leaves these files.
#include <memory>
#include <optional>

#include "platform/geometry.h"

namespace quor::platform {

// Main thread only. Its connection to the X server that DISPLAY names is opened at the
// first question; without one (no DISPLAY, a Wayland session without XWayland) every
// answer is none.
class X11GameWindow {
 public:
  X11GameWindow();
  ~X11GameWindow();
  X11GameWindow(const X11GameWindow&) = delete;
  X11GameWindow& operator=(const X11GameWindow&) = delete;

  // The game's window (platform/game_window_match.h) while it is mapped and not
  // minimised: its client area in root coordinates. None otherwise. The window found is
  // kept and only checked at the next call; a search reads the window manager's client
  // list (else walks the window tree a few levels down) and reads again only windows it
  // has not ruled out before.
  std::optional<ScreenRect> game_window();
  // The pointer in root coordinates; none while it is on another screen.
  std::optional<PhysicalPosition> pointer();

 private:
  struct State;
  State* connected();
  std::unique_ptr<State> state_;
  bool tried_ = false;
};

}  // namespace quor::platform

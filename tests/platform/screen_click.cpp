// Apart from the smoke test itself: Xlib's macros (Status, True, None) clash with ours.
#include "screen_click.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quor::testing {

bool click_on_screen(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  const bool ok = XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
  if (ok) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
  }
  XCloseDisplay(display);
  return ok;
}

}  // namespace quor::testing

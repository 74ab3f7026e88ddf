// The game window lookup against a real X server without a window manager (run under
// Xvfb by run_x11_game_window_test.cmake): windows made here stand in for the game's,
// its frame and other programs' windows.
#include "platform/gtk/x11_game_window.h"

#include <stdlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would rename its own names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace quor::platform {
namespace {

class X11GameWindowTest : public ::testing::Test {
 protected:
  // Xvfb starts over when its last client leaves, and a connection made while it does
  // fails: one connection stays open for the whole suite, so it never does.
  static void SetUpTestSuite() { keeper_ = XOpenDisplay(nullptr); }
  static void TearDownTestSuite() {
    if (keeper_) XCloseDisplay(keeper_);
    keeper_ = nullptr;
  }

  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "no X server (run under xvfb-run)";
    root_ = DefaultRootWindow(display_);
  }
  void TearDown() override {
    if (!display_) return;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) XDestroyWindow(display_, *it);
    XDeleteProperty(display_, root_, atom("_NET_CLIENT_LIST"));
    XCloseDisplay(display_);
  }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // A window below `parent`, with a class and a title when given, mapped.
  Window make(Window parent, ScreenRect place, const char* res_class, const char* title) {
    Window window = XCreateSimpleWindow(display_, parent, place.x, place.y, place.width, place.height, 0, 0, 0);
    made_.push_back(window);
    if (res_class) {
      std::string text = res_class;
      XClassHint hint{text.data(), text.data()};
      XSetClassHint(display_, window, &hint);
    }
    if (title) XStoreName(display_, window, title);
    XMapWindow(display_, window);
    settle();
    return window;
  }
  void set_long(Window window, const char* name, Atom type, std::vector<long> values) {
    XChangeProperty(display_, window, atom(name), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    settle();
  }
  // Whatever the lookup asks after this sees what was done before it.
  void settle() { XSync(display_, False); }

  static inline Display* keeper_ = nullptr;
  Display* display_ = nullptr;
  Window root_ = None;
  std::vector<Window> made_;
};

TEST_F(X11GameWindowTest, FindsTheGameWindowByWalkingTheTree) {
  X11GameWindow lookup;
  EXPECT_EQ(lookup.game_window(), std::nullopt) << "no game running";
  make(root_, {10, 10, 200, 100}, "xterm", "MTGA");
  make(root_, {20, 20, 200, 100}, "notepad.exe", "Untitled");
  EXPECT_EQ(lookup.game_window(), std::nullopt) << "no window of the game's";

  // The client inside a frame of a window manager's, a level below the root.
  const Window frame = make(root_, {100, 50, 820, 640}, nullptr, nullptr);
  const Window game = make(frame, {10, 30, 800, 600}, "mtga.exe", "MTGA");
  EXPECT_EQ(lookup.game_window(), (ScreenRect{110, 80, 800, 600})) << "the client's area, in root coordinates";

  struct Case {
    const char* what;
    std::function<void()> act;
    std::optional<ScreenRect> expected;
  };
  const Case cases[] = {
      {"minimised (WM_STATE Iconic)", [&] { set_long(game, "WM_STATE", atom("WM_STATE"), {3, 0}); }, std::nullopt},
      {"normal again", [&] { set_long(game, "WM_STATE", atom("WM_STATE"), {1, 0}); }, ScreenRect{110, 80, 800, 600}},
      {"hidden (_NET_WM_STATE_HIDDEN)",
       [&] { set_long(game, "_NET_WM_STATE", XA_ATOM, {long(atom("_NET_WM_STATE_ABOVE")), long(atom("_NET_WM_STATE_HIDDEN"))}); },
       std::nullopt},
      {"shown again", [&] { set_long(game, "_NET_WM_STATE", XA_ATOM, {}); }, ScreenRect{110, 80, 800, 600}},
      {"its frame moved", [&] { XMoveWindow(display_, frame, 0, 0); settle(); }, ScreenRect{10, 30, 800, 600}},
      {"unmapped", [&] { XUnmapWindow(display_, game); settle(); }, std::nullopt},
      {"mapped again", [&] { XMapWindow(display_, game); settle(); }, ScreenRect{10, 30, 800, 600}},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(lookup.game_window(), c.expected) << c.what;
  }

  // The window found is destroyed: the lookup survives the BadWindow and finds the next.
  XDestroyWindow(display_, game);
  std::erase(made_, game);
  settle();
  EXPECT_EQ(lookup.game_window(), std::nullopt) << "the game's window is gone";
  make(root_, {300, 200, 640, 480}, "MTGA.EXE", "");
  EXPECT_EQ(lookup.game_window(), (ScreenRect{300, 200, 640, 480})) << "the game started again";
}

TEST_F(X11GameWindowTest, UsesTheWindowManagersClientListWhenThereIsOne) {
  X11GameWindow lookup;
  const Window other = make(root_, {0, 0, 100, 100}, "xterm", "xterm");
  const Window game = make(root_, {40, 40, 300, 200}, "steam_app_2141910", "MTGA");
  set_long(root_, "_NET_CLIENT_LIST", XA_WINDOW, {long(other)});
  EXPECT_EQ(lookup.game_window(), std::nullopt) << "a window the window manager does not list is not read";
  set_long(root_, "_NET_CLIENT_LIST", XA_WINDOW, {long(other), long(game)});
  EXPECT_EQ(lookup.game_window(), (ScreenRect{40, 40, 300, 200}));

  // Of the game's windows, the one on screen; of several, the largest.
  const Window helper = make(root_, {0, 0, 1, 1}, "mtga.exe", "");
  set_long(root_, "_NET_CLIENT_LIST", XA_WINDOW, {long(other), long(helper), long(game)});
  XUnmapWindow(display_, game);
  settle();
  EXPECT_EQ(lookup.game_window(), (ScreenRect{0, 0, 1, 1}));
  XMapWindow(display_, game);
  XUnmapWindow(display_, helper);
  settle();
  EXPECT_EQ(lookup.game_window(), (ScreenRect{40, 40, 300, 200}));
}

TEST_F(X11GameWindowTest, ReadsThePointer) {
  X11GameWindow lookup;
  for (const PhysicalPosition& at : {PhysicalPosition{100, 200}, PhysicalPosition{0, 0}, PhysicalPosition{1279, 1023}}) {
    XTestFakeMotionEvent(display_, -1, at.x, at.y, CurrentTime);
    settle();
    EXPECT_EQ(lookup.pointer(), at);
  }
}

TEST_F(X11GameWindowTest, WithoutAnXServerItAnswersNothing) {
  const std::string display = getenv("DISPLAY");
  make(root_, {40, 40, 300, 200}, "mtga.exe", "MTGA");
  unsetenv("DISPLAY");
  X11GameWindow lookup;
  EXPECT_EQ(lookup.game_window(), std::nullopt);
  EXPECT_EQ(lookup.pointer(), std::nullopt);
  setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace quor::platform

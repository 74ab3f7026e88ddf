#include "platform/gtk/x11_game_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/game_window_match.h"

namespace quor::platform {
namespace {

// How far below the root a window manager's frames put their clients, and how many
// windows a walk of the tree reads at most: a lookup stays cheap on any desktop.
constexpr int kWalkDepth = 3;
constexpr size_t kWalkLimit = 4096;
// Titles and class names longer than this are not the game's.
constexpr long kMaxTextItems = 256;
constexpr long kMaxListItems = 4096;
// WM_STATE's state of a minimised window (ICCCM).
constexpr long kIconicState = 3;

// Traps the errors of the requests made while it lives (a window that is gone since
// it was listed answers BadWindow), instead of Xlib's default handler, which ends the
// process. Xlib's handler is one for the whole process: the one before is put back.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display), previous_(XSetErrorHandler(&ErrorTrap::note)) {
    failed_ = false;
  }
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Whether a request made so far failed.
  bool failed() {
    XSync(display_, False);
    return failed_;
  }

 private:
  static int note(Display*, XErrorEvent*) {
    failed_ = true;
    return 0;
  }
  static inline thread_local bool failed_ = false;
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*);
};

struct XFreeDeleter {
  void operator()(void* data) const {
    if (data) XFree(data);
  }
};

}  // namespace

struct X11GameWindow::State {
  Display* display = nullptr;
  Window root = None;
  Atom client_list = None;
  Atom wm_state = None;
  Atom net_wm_state = None;
  Atom net_wm_state_hidden = None;
  Atom net_wm_name = None;
  Atom utf8_string = None;
  Window game = None;
  std::set<Window> ruled_out;  // windows no later title makes the game's

  ~State() {
    if (display) XCloseDisplay(display);
  }

  // A property of `count` items at most, as XGetWindowProperty gives it.
  struct Property {
    std::unique_ptr<unsigned char, XFreeDeleter> data;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
  };
  std::optional<Property> property(Window window, Atom name, Atom type, long count) const {
    Property out;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, name, 0, count, False, type, &out.type, &out.format, &out.items, &after,
                           &data) != Success) {
      return std::nullopt;
    }
    out.data.reset(data);
    if (out.type == None || !out.data) return std::nullopt;
    return out;
  }

  std::optional<std::vector<Window>> window_list(Window window, Atom name) const {
    auto list = property(window, name, XA_WINDOW, kMaxListItems);
    if (!list || list->format != 32) return std::nullopt;
    const auto* ids = reinterpret_cast<const unsigned long*>(list->data.get());  // format 32 comes as longs
    return std::vector<Window>(ids, ids + list->items);
  }

  std::string title(Window window) const {
    if (auto name = property(window, net_wm_name, utf8_string, kMaxTextItems); name && name->format == 8) {
      return {reinterpret_cast<const char*>(name->data.get()), name->items};
    }
    if (auto name = property(window, XA_WM_NAME, AnyPropertyType, kMaxTextItems); name && name->format == 8) {
      return {reinterpret_cast<const char*>(name->data.get()), name->items};
    }
    return {};
  }

  // Whether the window has a WM_CLASS, and its two parts.
  bool window_class(Window window, std::string& res_name, std::string& res_class) const {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return false;
    res_name = hint.res_name ? hint.res_name : "";
    res_class = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return true;
  }

  bool minimised(Window window) const {
    if (auto state = property(window, wm_state, wm_state, 2); state && state->format == 32 && state->items >= 1) {
      if (reinterpret_cast<const long*>(state->data.get())[0] == kIconicState) return true;
    }
    if (auto states = property(window, net_wm_state, XA_ATOM, 64); states && states->format == 32) {
      const auto* atoms = reinterpret_cast<const unsigned long*>(states->data.get());
      if (std::find(atoms, atoms + states->items, net_wm_state_hidden) != atoms + states->items) return true;
    }
    return false;
  }

  // The window's client area on the screen while it is viewable and not minimised.
  // `gone` is set when the window no longer exists.
  std::optional<ScreenRect> on_screen(Window window, bool& gone) const {
    ErrorTrap trap(display);
    XWindowAttributes attributes{};
    const Status got = XGetWindowAttributes(display, window, &attributes);
    if (!got || trap.failed()) {
      gone = true;
      return std::nullopt;
    }
    if (attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0) return std::nullopt;
    if (minimised(window)) return std::nullopt;
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) || trap.failed()) return std::nullopt;
    return ScreenRect{x, y, static_cast<uint32_t>(attributes.width), static_cast<uint32_t>(attributes.height)};
  }

  // The top-level client windows: the window manager's list when it keeps one, else
  // the windows with a WM_CLASS found within a few levels below the root.
  std::vector<Window> clients() const {
    if (auto listed = window_list(root, client_list)) return *listed;
    std::vector<Window> found;
    size_t read = 0;
    walk(root, 0, found, read);
    return found;
  }

  void walk(Window parent, int depth, std::vector<Window>& found, size_t& read) const {
    if (depth >= kWalkDepth) return;
    Window root_back = None, parent_back = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root_back, &parent_back, &children, &count)) return;
    std::unique_ptr<Window, XFreeDeleter> owned(children);
    for (unsigned int i = 0; i < count && read < kWalkLimit; ++i) {
      ++read;
      std::string res_name, res_class;
      if (window_class(children[i], res_name, res_class)) {
        found.push_back(children[i]);  // a client: what lies inside it is its own
      } else {
        walk(children[i], depth + 1, found, read);  // a frame or a container
      }
    }
  }

  // The game's windows among the clients, and which clients need not be read again.
  std::vector<Window> find_game_windows() {
    ErrorTrap trap(display);
    const std::vector<Window> listed = clients();
    std::set<Window> still_ruled_out;
    std::vector<Window> games;
    for (Window window : listed) {
      if (ruled_out.contains(window)) {
        still_ruled_out.insert(window);
        continue;
      }
      std::string res_name, res_class;
      (void)window_class(window, res_name, res_class);
      const std::string name = title(window);
      const WindowIdentity identity{res_name, res_class, name};
      if (is_game_window(identity)) {
        games.push_back(window);
      } else if (!title_could_make_it_the_game(identity)) {
        still_ruled_out.insert(window);
      }
    }
    ruled_out = std::move(still_ruled_out);
    (void)trap.failed();  // a window gone while it was read is simply not the game's
    return games;
  }
};

X11GameWindow::X11GameWindow() = default;

X11GameWindow::~X11GameWindow() = default;

X11GameWindow::State* X11GameWindow::connected() {
  if (tried_) return state_.get();
  tried_ = true;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  Display* display = XOpenDisplay(name);
  if (!display) return nullptr;
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.display = display;
  s.root = DefaultRootWindow(display);
  s.client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
  s.wm_state = XInternAtom(display, "WM_STATE", False);
  s.net_wm_state = XInternAtom(display, "_NET_WM_STATE", False);
  s.net_wm_state_hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
  s.net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  s.utf8_string = XInternAtom(display, "UTF8_STRING", False);
  return state_.get();
}

std::optional<ScreenRect> X11GameWindow::game_window() {
  State* connection = connected();
  if (!connection) return std::nullopt;
  State& s = *connection;
  if (s.game != None) {
    bool gone = false;
    if (auto rect = s.on_screen(s.game, gone)) return rect;
    if (gone) s.game = None;
  }
  // Not on screen: another of the game's windows may be (Wine makes several), or the
  // game has started since the last look.
  std::optional<ScreenRect> best;
  for (Window window : s.find_game_windows()) {
    bool gone = false;
    auto rect = s.on_screen(window, gone);
    if (s.game == None && !gone) s.game = window;
    if (rect && (!best || uint64_t(rect->width) * rect->height > uint64_t(best->width) * best->height)) {
      best = rect;
      s.game = window;
    }
  }
  return best;
}

std::optional<PhysicalPosition> X11GameWindow::pointer() {
  State* connection = connected();
  if (!connection) return std::nullopt;
  State& s = *connection;
  Window root_back = None, child = None;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(s.display, s.root, &root_back, &child, &root_x, &root_y, &x, &y, &mask)) return std::nullopt;
  return PhysicalPosition{root_x, root_y};
}

}  // namespace quor::platform

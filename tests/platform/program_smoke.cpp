// GUI smoke test of the real program, run under Xvfb on a private session bus in a
// network namespace of its own (see run_program_smoke.cmake):
//
//   unshare -n dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24"
//       quor_program_smoke <quor> <folder of recorded logs> <folder for screenshots>
//
// It starts `quor` as a user would, on a fresh data folder, with its game log on a new
// file, and grows that log line by line from the recorded Premier Draft (its event join
// first). It checks what a user sees: the overlay hidden while nothing happens, then the
// overlay and the badge layer on screen once the first pack arrives (looked up on the X
// server by window role), the overlay's page drawn, the badge layer gone once the draft
// is over, and the tray's Quit item (clicked through the menu the tray exports on the
// session bus) ending the program with exit code 0. Screenshots of the screen during
// the first pick and at the deck build are kept for a person to look at.
//
// With --startup first it measures instead how long the program takes to put its
// overlay on screen and to draw it (scripts/measure_startup_window.sh).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/inotify.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "web_processes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Polls `done` every 100 ms until it holds or `limit` passes.
bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// What a stream of the program says, line by line, copied to a file as it comes. The
// reader thread owns its state with the collector: the web processes hold the stream
// open a little longer than the program, and nothing waits for them.
class LineCollector {
 public:
  LineCollector(int fd, const fs::path& copy) : state_(std::make_shared<State>()) {
    state_->copy.open(copy);
    std::thread([fd, state = state_] { read_all(fd, *state); }).detach();
  }

  size_t count() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines.size();
  }
  // The first line from `from` on that starts with `prefix` and holds `text`.
  std::optional<std::string> find(size_t from, std::string_view prefix, std::string_view text) const {
    std::lock_guard lock(state_->mutex);
    const std::vector<std::string>& lines = state_->lines;
    for (size_t i = from; i < lines.size(); ++i) {
      if (lines[i].starts_with(prefix) && lines[i].find(text) != std::string::npos) return lines[i];
    }
    return std::nullopt;
  }

 private:
  struct State {
    std::mutex mutex;
    std::ofstream copy;
    std::vector<std::string> lines;
  };

  static void read_all(int fd, State& state) {
    std::string pending;
    char buffer[4096];
    for (;;) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      pending.append(buffer, static_cast<size_t>(got));
      std::lock_guard lock(state.mutex);
      state.copy.write(buffer, got);
      state.copy.flush();
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        state.lines.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    ::close(fd);
  }

  std::shared_ptr<State> state_;
};

// The program under test, its standard output and error read as they come.
class Program {
 public:
  Program(const std::string& binary, const std::vector<std::string>& environment, const fs::path& out_dir,
          const std::string& run_name = "program_smoke") {
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw Failure("cannot make pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    std::vector<char*> env;
    for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned != 0) throw Failure("cannot start " + binary + ": " + std::strerror(spawned));
    out_ = std::make_unique<LineCollector>(out_pipe[0], out_dir / (run_name + "_stdout.log"));
    err_ = std::make_unique<LineCollector>(err_pipe[0], out_dir / (run_name + "_stderr.log"));
  }
  ~Program() {
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  const LineCollector& out() const { return *out_; }
  const LineCollector& err() const { return *err_; }

  bool running() {
    if (exited_) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return !exited_;
  }
  // The exit status once the program has ended within `limit`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
    if (!wait_until(limit, [this] { return !running(); })) return std::nullopt;
    return status_;
  }

 private:
  pid_t pid_ = 0;
  int status_ = 0;
  bool exited_ = false;
  std::unique_ptr<LineCollector> out_, err_;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// What a screenshot shows of one part of the screen.
struct RegionSeen {
  size_t colours = 0;      // how many colours it holds
  uint64_t picture = 0;    // a hash of its pixels, to tell a changing picture from a still one
  int painted_rows = 0;    // from its top down to its lowest pixel that is not the black desktop
};

struct ScreenWindow {
  unsigned long id = 0;  // the X window
  std::string title;
  bool viewable = false;
  Rect place;
};

// The X server as a user sees it: top-level windows and what the screen shows.
class Screen {
 public:
  Screen() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw Failure("cannot open the X display");
    // A window that goes away between a look-up and a read is no failure of the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    root_ = DefaultRootWindow(display_);
    role_ = XInternAtom(display_, "WM_WINDOW_ROLE", False);
    net_name_ = XInternAtom(display_, "_NET_WM_NAME", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
  }
  ~Screen() { XCloseDisplay(display_); }

  // The program's window whose role is `role` (its window label): a child of the
  // root, or the client inside a window manager's frame. Its place is in root
  // coordinates.
  std::optional<ScreenWindow> window(std::string_view role) {
    std::optional<ScreenWindow> found;
    for (Window top : children_of(root_)) {
      std::vector<Window> candidates{top};
      for (Window inside : children_of(top)) candidates.push_back(inside);
      for (Window candidate : candidates) {
        if (found || text_property(candidate, role_, XA_STRING) != role) continue;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, candidate, &attributes)) continue;
        ScreenWindow seen;
        seen.id = candidate;
        seen.title = text_property(candidate, net_name_, utf8_);
        seen.viewable = attributes.map_state == IsViewable;
        seen.place = {0, 0, attributes.width, attributes.height};
        Window child;
        XTranslateCoordinates(display_, candidate, root_, 0, 0, &seen.place.x, &seen.place.y, &child);
        found = seen;
      }
    }
    return found;
  }

  Display* display() const { return display_; }
  Window root() const { return root_; }

  std::vector<Window> children_of(Window parent_window) {
    Window root_back, parent;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (!XQueryTree(display_, parent_window, &root_back, &parent, &children, &count)) return out;
    out.assign(children, children + count);
    if (children) XFree(children);
    return out;
  }

  // Saves the screen as a compositing desktop shows it, as a PNG, and answers what
  // `region` of it holds. The program's windows are see-through (32-bit, with alpha);
  // Xvfb runs no compositor and would draw their clear parts black, so a full-screen
  // badge layer would hide everything below it. The picture is put together here
  // instead: each window on screen, bottom to top, over a black desktop, blended by its
  // own alpha.
  RegionSeen save_screenshot(const fs::path& png, const Rect& region) {
    XWindowAttributes screen;
    XGetWindowAttributes(display_, root_, &screen);
    Canvas canvas(Rect{0, 0, screen.width, screen.height});
    Window root_back, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root_, &root_back, &parent, &children, &count)) throw Failure("cannot list the windows");
    for (unsigned i = 0; i < count; ++i) paint(canvas, children[i]);  // bottom to top
    if (children) XFree(children);

    GdkPixbuf* picture = gdk_pixbuf_new_from_data(canvas.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, canvas.area.width,
                                                  canvas.area.height, canvas.stride(), nullptr, nullptr);
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save(picture, png.c_str(), "png", &error, nullptr);
    g_object_unref(picture);
    if (!saved) {
      std::string message = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      throw Failure("cannot save " + png.string() + ": " + message);
    }
    return canvas.seen(region);
  }

  // What one window shows by itself, over a black desktop: cheaper than a screenshot.
  RegionSeen window_picture(const ScreenWindow& window) {
    Canvas canvas(window.place);
    paint(canvas, window.id);
    return canvas.seen(window.place);
  }

 private:
  // A part of the screen in RGB, painted window by window.
  struct Canvas {
    explicit Canvas(Rect covered) : area(covered), rgb(static_cast<size_t>(covered.width) * covered.height * 3, 0) {}
    int stride() const { return area.width * 3; }
    guchar* at(int x, int y) { return &rgb[static_cast<size_t>(y - area.y) * stride() + (x - area.x) * 3]; }

    RegionSeen seen(const Rect& region) {
      std::unordered_set<unsigned> colours;
      uint64_t hash = 1469598103934665603ull;  // FNV-1a
      int painted_rows = 0;
      for (int y = std::max(area.y, region.y); y < std::min(area.y + area.height, region.y + region.height); ++y) {
        for (int x = std::max(area.x, region.x); x < std::min(area.x + area.width, region.x + region.width); ++x) {
          const guchar* pixel = at(x, y);
          const unsigned colour = pixel[0] << 16 | pixel[1] << 8 | pixel[2];
          colours.insert(colour);
          hash = (hash ^ colour) * 1099511628211ull;
          if (colour != 0) painted_rows = y - region.y + 1;
        }
      }
      return {colours.size(), hash, painted_rows};
    }

    Rect area;
    std::vector<guchar> rgb;
  };

  // Paints a window that is on screen over what the canvas holds.
  void paint(Canvas& canvas, Window id) {
    XWindowAttributes window;
    if (!XGetWindowAttributes(display_, id, &window) || window.map_state != IsViewable) return;
    Window child;
    XTranslateCoordinates(display_, id, root_, 0, 0, &window.x, &window.y, &child);  // a framed window's own place
    // Only the part on the screen can be read (a window manager keeps windows of its
    // own off screen).
    XWindowAttributes screen;
    XGetWindowAttributes(display_, root_, &screen);
    const int left = std::max(0, -window.x), top = std::max(0, -window.y);
    const int right = std::min(window.width, screen.width - window.x);
    const int bottom = std::min(window.height, screen.height - window.y);
    if (right <= left || bottom <= top) return;
    XImage* image = XGetImage(display_, id, left, top, right - left, bottom - top, AllPlanes, ZPixmap);
    if (!image) return;
    const bool alpha = window.depth == 32;
    const unsigned long masks[] = {image->red_mask, image->green_mask, image->blue_mask};
    const Rect& area = canvas.area;
    for (int y = std::max(top, area.y - window.y); y < bottom && window.y + y < area.y + area.height; ++y) {
      for (int x = std::max(left, area.x - window.x); x < right && window.x + x < area.x + area.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x - left, y - top);
        const unsigned opacity = alpha ? (pixel >> 24) & 0xff : 255;
        guchar* at = canvas.at(window.x + x, window.y + y);
        for (int c = 0; c < 3; ++c) {
          // The colours of a 32-bit window come multiplied by their alpha already.
          at[c] = static_cast<guchar>(std::min(255u, channel(pixel, masks[c]) + at[c] * (255 - opacity) / 255));
        }
      }
    }
    XDestroyImage(image);
  }

  static unsigned channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    const int shift = __builtin_ctzl(mask);
    return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / (mask >> shift));
  }

  std::string text_property(Window window, Atom property, Atom type) {
    Atom actual_type;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display_, window, property, 0, 1024, False, type, &actual_type, &format, &items, &after,
                           &data) == Success &&
        data && format == 8) {
      text.assign(reinterpret_cast<char*>(data), items);
    }
    if (data) XFree(data);
    return text;
  }

  Display* display_;
  Window root_;
  Atom role_, net_name_, utf8_;
};

// The tray's menu as the desktop's tray host reaches it: exported by the program on the
// session bus. Finds the program's connection by its process id and clicks an item.
void click_tray_item(pid_t pid, const std::string& label) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) throw Failure(std::string("no session bus: ") + (error ? error->message : ""));
  auto call = [bus](const char* destination, const char* path, const char* interface, const char* method,
                    GVariant* args) {
    return g_dbus_connection_call_sync(bus, destination, path, interface, method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  };
  GVariant* names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr);
  if (!names) throw Failure("cannot list the session bus's names");
  std::vector<std::string> candidates;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(names, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) {
    if (name[0] != ':') continue;
    GVariant* owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", g_variant_new("(s)", name));
    if (!owner) continue;
    guint32 owner_pid = 0;
    g_variant_get(owner, "(u)", &owner_pid);
    g_variant_unref(owner);
    if (owner_pid == static_cast<guint32>(pid)) candidates.emplace_back(name);
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);

  const char* menu_path = "/org/ayatana/NotificationItem/main/Menu";
  const char* menu_interface = "com.canonical.dbusmenu";
  for (const std::string& candidate : candidates) {
    const gchar* properties[] = {"label", nullptr};
    GVariant* layout = call(candidate.c_str(), menu_path, menu_interface, "GetLayout",
                            g_variant_new("(ii^as)", 0, -1, properties));
    if (!layout) continue;
    std::optional<gint32> item;
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children) && !item; ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* entry = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = nullptr;
      GVariant* below = nullptr;
      g_variant_get(entry, "(i@a{sv}@av)", &id, &props, &below);
      const gchar* text = nullptr;
      if (g_variant_lookup(props, "label", "&s", &text) && label == text) item = id;
      g_variant_unref(props);
      g_variant_unref(below);
      g_variant_unref(entry);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
    if (!item) throw Failure("the tray menu has no item \"" + label + "\"");
    GVariant* done = call(candidate.c_str(), menu_path, menu_interface, "Event",
                          g_variant_new("(isvu)", *item, "clicked", g_variant_new_int32(0), 0u));
    // Quit may end the program before its menu answers: the caller checks the exit.
    if (!done && label != "Quit") throw Failure("clicking the tray item \"" + label + "\" failed");
    if (done) g_variant_unref(done);
    g_object_unref(bus);
    return;
  }
  g_object_unref(bus);
  throw Failure("the program exports no tray menu on the session bus");
}

std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read " + path.string());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

// Appends lines to the game log one at a time, as the game writes it.
class LogFeeder {
 public:
  explicit LogFeeder(const fs::path& log) : fd_(::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {
    if (fd_ < 0) throw Failure("cannot open " + log.string());
  }
  ~LogFeeder() { ::close(fd_); }
  void feed(const std::vector<std::string>& lines, size_t from, size_t to, std::chrono::milliseconds pause) {
    for (size_t i = from; i < to && i < lines.size(); ++i) {
      if (::write(fd_, lines[i].data(), lines[i].size()) != static_cast<ssize_t>(lines[i].size())) {
        throw Failure("cannot append to the game log");
      }
      std::this_thread::sleep_for(pause);
    }
  }

 private:
  int fd_;
};

std::vector<std::string> program_environment(const fs::path& home, const fs::path& log) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    // The user's own folders and choices stay out of the run.
    bool own = false;
    for (std::string_view name : {"HOME=", "USERPROFILE=", "XDG_", "QUOR_", "MTGA_"}) own = own || text.starts_with(name);
    if (!own) environment.emplace_back(text);
  }
  environment.push_back("HOME=" + home.string());
  environment.push_back("USERPROFILE=" + home.string());
  environment.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  environment.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
  environment.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
  environment.push_back("QUOR_LOG_PATH=" + log.string());
  environment.push_back("QUOR_OVERLAY_DEBUG=1");
  return environment;
}

void expect(bool condition, const std::string& message) {
  if (!condition) throw Failure(message);
}

// The desktop the program runs on: a window manager and a compositing manager, each
// optional, started by the test on the virtual screen.
struct DesktopSetup {
  std::string name = "none";
  bool window_manager = false;
  bool compositor = false;
};

// Runs a program to its end; answers its exit status (-1 when it cannot start).
int run_command(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Programs that run beside the one under test (the window manager, the compositor),
// ended when the test ends.
class Companions {
 public:
  ~Companions() {
    for (pid_t pid : pids_) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // Ends the program started last.
  void stop_last() {
    if (pids_.empty()) return;
    ::kill(pids_.back(), SIGTERM);
    ::waitpid(pids_.back(), nullptr, 0);
    pids_.pop_back();
  }
  void start(const std::vector<std::string>& command, const fs::path& output) {
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw Failure("cannot start " + command[0]);
    pids_.push_back(pid);
  }

 private:
  std::vector<pid_t> pids_;
};

// The window manager says it runs through a property on the root; a compositing
// manager owns the screen's compositing selection.
bool window_manager_runs(Screen& screen) {
  Atom check = XInternAtom(screen.display(), "_NET_SUPPORTING_WM_CHECK", False);
  Atom type;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(screen.display(), screen.root(), check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                     &data);
  if (data) XFree(data);
  return items == 1;
}

bool compositor_runs(Screen& screen) {
  return XGetSelectionOwner(screen.display(), XInternAtom(screen.display(), "_NET_WM_CM_S0", False)) != None;
}

// A plain window of the test's own, light grey, that counts the clicks it receives.
class PlainWindow {
 public:
  PlainWindow(Screen& screen, Rect place) : screen_(screen) {
    Display* display = screen.display();
    id_ = XCreateSimpleWindow(display, screen.root(), place.x, place.y, place.width, place.height, 0, 0, 0xc8c8c8);
    XStoreName(display, id_, "smoke target");
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = place.x;
    hints.y = place.y;
    hints.width = place.width;
    hints.height = place.height;
    XSetWMNormalHints(display, id_, &hints);
    XSelectInput(display, id_, ButtonPressMask);
    XMapWindow(display, id_);
    XFlush(display);
  }
  ~PlainWindow() {
    XDestroyWindow(screen_.display(), id_);
    XFlush(screen_.display());
  }
  Rect place() {
    XWindowAttributes attributes;
    XGetWindowAttributes(screen_.display(), id_, &attributes);
    Rect place{0, 0, attributes.width, attributes.height};
    Window child;
    XTranslateCoordinates(screen_.display(), id_, screen_.root(), 0, 0, &place.x, &place.y, &child);
    return place;
  }
  void map_again() {
    XMapWindow(screen_.display(), id_);
    XFlush(screen_.display());
  }
  bool viewable() {
    XWindowAttributes attributes;
    return XGetWindowAttributes(screen_.display(), id_, &attributes) && attributes.map_state == IsViewable;
  }
  // Clicks with the real pointer (xdotool) at the window's centre; answers whether
  // the click reached the window.
  bool click_lands() {
    XEvent event;
    while (XCheckWindowEvent(screen_.display(), id_, ButtonPressMask, &event)) {
    }
    const Rect at = place();
    run_command({"xdotool", "mousemove", std::to_string(at.x + at.width / 2), std::to_string(at.y + at.height / 2),
                 "click", "1"});
    return wait_until(3s, [&] { return XCheckWindowEvent(screen_.display(), id_, ButtonPressMask, &event) == True; });
  }

 private:
  Screen& screen_;
  Window id_ = 0;
};

// The mean brightness (0 ... 255) of a part of the real X root, read back from a
// screenshot of the root window taken by `import`, saved to `png`.
double root_brightness(const fs::path& png, const Rect& part) {
  if (run_command({"timeout", "20", "import", "-window", "root", png.string()}) != 0) {
    throw Failure("cannot take a screenshot of the root window");
  }
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(png.c_str(), &error);
  if (!picture) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw Failure("cannot read " + png.string() + ": " + message);
  }
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const guchar* pixels = gdk_pixbuf_get_pixels(picture);
  double sum = 0;
  long count = 0;
  for (int y = part.y; y < std::min(part.y + part.height, gdk_pixbuf_get_height(picture)); ++y) {
    for (int x = part.x; x < std::min(part.x + part.width, gdk_pixbuf_get_width(picture)); ++x) {
      const guchar* pixel = pixels + y * stride + x * channels;
      sum += (pixel[0] + pixel[1] + pixel[2]) / 3.0;
      ++count;
    }
  }
  g_object_unref(picture);
  return count ? sum / count : 0;
}

// Counts the times a file in a folder is written in full (replaced through a
// temporary file, or closed after writing).
class FileWrites {
 public:
  FileWrites(const fs::path& folder, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
      throw Failure("cannot watch " + folder.string());
    }
  }
  ~FileWrites() { ::close(fd_); }
  int count() {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (char* at = buffer; at < buffer + got;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if (event->len && name_ == event->name) ++count_;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return count_;
  }

 private:
  std::string name_;
  int fd_ = -1;
  int count_ = 0;
};

struct SavedPlace {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<SavedPlace> read_layout(const fs::path& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SavedPlace place;
  if (std::sscanf(text.c_str(), R"({"x":%d,"y":%d,"width":%d,"height":%d})", &place.x, &place.y, &place.width,
                  &place.height) != 4) {
    return std::nullopt;
  }
  return place;
}

// The overlay's page is drawn when its part of the screen holds many colours (text and
// symbols smooth their edges) and the drawing fills the window down past its middle
// (the pick and the deck build are long lists; a page between two views, such as
// "Loading the next pack", is a few lines at the top). A screenshot is kept once that
// picture has not changed for a while: a page busy with a burst of updates paints only
// now and then.
constexpr size_t kDrawnPageColours = 64;
constexpr auto kStillFor = 3s;

bool page_drawn(const RegionSeen& seen, const Rect& window) {
  return seen.colours >= kDrawnPageColours && seen.painted_rows * 2 > window.height;
}

RegionSeen settled_screenshot(Screen& screen, const fs::path& png) {
  RegionSeen last;
  auto still_since = Clock::now();
  // A loaded machine takes its time over a web view's frames: wait long for them.
  const bool settled = wait_until(60s, [&] {
    std::optional<ScreenWindow> main = screen.window("main");
    if (!main || !main->viewable) throw Failure("the overlay left the screen");
    RegionSeen now = screen.save_screenshot(png, main->place);
    if (!page_drawn(now, main->place) || now.picture != last.picture) still_since = Clock::now();
    last = now;
    return Clock::now() - still_since >= kStillFor;
  });
  expect(settled, "the overlay's page was not drawn in full, or never stopped changing (the last screenshot: " +
                      std::to_string(last.colours) + " colours, " + std::to_string(last.painted_rows) +
                      " rows drawn)");
  return last;
}

// Where the test saves the overlay before the first start; each show must put it there.
constexpr SavedPlace kSavedPlace{700, 150, 240, 680};
// The primary (only) monitor of the virtual screen.
constexpr Rect kMonitor{0, 0, 1280, 1024};
// The root is "mostly black" when its brightness falls below this share of what it
// was before the program started.
constexpr double kBrightnessKept = 0.6;

void run(const std::string& quor, const fs::path& logs, const fs::path& game_log, const fs::path& out_dir,
         const fs::path& home, const DesktopSetup& setup) {
  const fs::path log = home / "Player.log";
  std::ofstream(log).close();
  const std::vector<std::string> join = read_lines(logs / "dsk-event-join.log");
  const std::vector<std::string> draft = read_lines(logs / "premier-draft.log");
  const std::vector<std::string> complete = read_lines(logs / "dsk-draft-complete.log");
  const std::vector<std::string> game = read_lines(game_log);
  constexpr size_t kFirstPack = 2;    // the first pack notice, written twice
  constexpr size_t kLastPick = 126;   // the deck submissions follow

  Screen screen;
  const auto started = Clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(Clock::now() - started).count();
  };
  auto step = [&](const std::string& text) {
    std::fprintf(stderr, "[program smoke %s %5.1fs] %s\n", setup.name.c_str(), seconds(), text.c_str());
  };

  // The desktop: a grey root, the window manager and the compositor of the set-up, and
  // a plain window of the test's own where the badge layer will lie over it.
  XSetWindowBackground(screen.display(), screen.root(), 0x707070);
  XClearWindow(screen.display(), screen.root());
  XFlush(screen.display());
  Companions companions;
  if (setup.window_manager) {
    companions.start({"openbox", "--sm-disable"}, out_dir / "openbox.log");
    expect(wait_until(10s, [&] { return window_manager_runs(screen); }), "the window manager did not start");
  }
  if (setup.compositor) {
    companions.start({"xcompmgr"}, out_dir / "xcompmgr.log");
    expect(wait_until(10s, [&] { return compositor_runs(screen); }), "the compositing manager did not start");
  }
  PlainWindow target(screen, {60, 600, 320, 240});
  // A map asked for while the window manager still starts can be lost: asked again.
  int polls = 0;
  if (!wait_until(15s, [&] {
        if (++polls % 20 == 0) target.map_again();
        return target.viewable();
      })) {
    run_command({"sh", "-c", "xwininfo -root -tree > '" + (out_dir / "windows.txt").string() + "' 2>&1"});
    throw Failure("the test's own window did not come on screen (the windows: " + (out_dir / "windows.txt").string() +
                  ")");
  }
  std::this_thread::sleep_for(1s);  // the compositor paints it
  const double brightness_before = root_brightness(out_dir / "root_before.png", kMonitor);
  step("desktop ready, root brightness " + std::to_string(brightness_before));
  auto root_not_black = [&](const std::string& when, const fs::path& png) {
    const double now = root_brightness(png, kMonitor);
    expect(now >= brightness_before * kBrightnessKept,
           "the screen went mostly black " + when + ": brightness " + std::to_string(now) + ", " +
               std::to_string(brightness_before) + " before the program started (" + png.string() + ")");
    step("root brightness " + when + ": " + std::to_string(now));
  };

  // The overlay's saved place, as a user who moved it before would have it.
  const fs::path data_dir = home / "AppData/Roaming/Quor";
  fs::create_directories(data_dir);
  fs::permissions(data_dir, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path layout_file = data_dir / "overlay-layout.json";
  std::ofstream(layout_file) << R"({"x":)" << kSavedPlace.x << R"(,"y":)" << kSavedPlace.y << R"(,"width":)"
                             << kSavedPlace.width << R"(,"height":)" << kSavedPlace.height << "}";
  fs::permissions(layout_file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  auto overlay_at_saved_place = [&](const std::string& when) {
    std::optional<ScreenWindow> main;
    const bool placed = wait_until(5s, [&] {
      main = screen.window("main");
      return main && main->viewable && main->place.x == kSavedPlace.x && main->place.y == kSavedPlace.y;
    });
    expect(placed, "the overlay is not at its saved place " + when +
                       (main ? " (at " + std::to_string(main->place.x) + "," + std::to_string(main->place.y) +
                                   (main->viewable ? ")" : ", hidden)")
                             : " (no window)"));
    auto saved = read_layout(layout_file);
    expect(saved && saved->x == kSavedPlace.x && saved->y == kSavedPlace.y,
           "the saved place was overwritten " + when);
  };

  auto program = std::make_unique<Program>(quor, program_environment(home, log), out_dir);

  // Idle: the program names its log, the loop says the overlay is hidden, and it is.
  expect(wait_until(20s, [&] { return program->out().find(0, "Quor v", log.string()).has_value(); }),
         "standard output never named the game log");
  expect(wait_until(20s, [&] { return program->err().find(0, "[vis]", "").has_value(); }),
         "the visibility loop wrote no [vis] line");
  std::string idle = *program->err().find(0, "[vis]", "");
  expect(idle.ends_with("-> show=false"), "while idle the loop said: " + idle);
  expect(wait_until(5s, [&] { auto main = screen.window("main"); return !main || !main->viewable; }),
         "the overlay stays on screen while idle");
  step("idle: " + idle);

  // The first pack: the overlay comes on screen at its saved place, and the badge
  // layer with it where the screen composites; elsewhere the layer stays hidden and
  // the program says why.
  const size_t before_pack = program->err().count();
  LogFeeder feeder(log);
  feeder.feed(join, 0, join.size(), 50ms);
  feeder.feed(draft, 0, kFirstPack, 50ms);
  expect(wait_until(20s, [&] { return program->err().find(before_pack, "[vis]", "-> show=true").has_value(); }),
         "no [vis] line said show=true after the first pack");
  step("first pack: " + *program->err().find(before_pack, "[vis]", "-> show=true"));
  std::optional<ScreenWindow> main, badges;
  expect(wait_until(10s,
                    [&] {
                      main = screen.window("main");
                      badges = screen.window("draft-badges");
                      return main && main->viewable && badges && badges->viewable == setup.compositor;
                    }),
         setup.compositor ? "the overlay and the badge layer are not both on screen during the draft"
                          : "without compositing the badge layer came on screen, or the overlay did not");
  if (!setup.compositor) {
    expect(program->err().find(0, "[window] draft-badges", "no compositing manager").has_value(),
           "no line said why the badge layer stays hidden");
  }
  expect(main->title == "Quor" && badges->title == "Quor Draft Power",
         "unexpected window titles: \"" + main->title + "\", \"" + badges->title + "\"");
  overlay_at_saved_place("when it first shows");
  step("on screen: \"" + main->title + "\" " + std::to_string(main->place.width) + "x" +
       std::to_string(main->place.height) + " at " + std::to_string(main->place.x) + "," +
       std::to_string(main->place.y) + ", badge layer " + (badges->viewable ? "shown" : "held back"));
  expect(wait_until(20s, [&] { return program->err().find(before_pack, "[snapshot]", "activity=draft").has_value(); }),
         "the overlay's page never read the draft");

  // The page draws the pack; the screenshots are kept for a person to look at.
  const fs::path pick_shot = out_dir / "program_smoke_pick.png";
  RegionSeen seen = settled_screenshot(screen, pick_shot);
  step("overlay drawn (" + std::to_string(seen.colours) + " colours): " + pick_shot.string());
  root_not_black("during the draft", out_dir / "root_draft.png");
  expect(target.click_lands(), "a click on the window below the badge layer did not reach it");
  step("a click under the badge layer reached the window below");

  // Where no compositor ran, one that starts now brings the badge layer on screen, and
  // the layer goes again when it stops.
  if (setup.window_manager && !setup.compositor) {
    companions.start({"xcompmgr"}, out_dir / "xcompmgr_later.log");
    expect(wait_until(10s, [&] { auto shown = screen.window("draft-badges"); return shown && shown->viewable; }),
           "the badge layer did not come on screen when a compositor started");
    expect(target.click_lands(), "with the late compositor a click under the badge layer did not reach the window below");
    companions.stop_last();
    expect(wait_until(10s, [&] { auto shown = screen.window("draft-badges"); return shown && !shown->viewable; }),
           "the badge layer stayed on screen when the compositor stopped");
    root_not_black("after the compositor stopped", out_dir / "root_compositor_gone.png");
    step("a compositor that came and went brought the badge layer and took it away");
  }

  // Hidden and shown again five times from the tray: back at the saved place each time.
  for (int cycle = 1; cycle <= 5; ++cycle) {
    click_tray_item(program->pid(), "Hide Overlay");
    expect(wait_until(5s, [&] { auto shown = screen.window("main"); return shown && !shown->viewable; }),
           "the tray's Hide Overlay did not hide the overlay");
    click_tray_item(program->pid(), "Show Overlay");
    overlay_at_saved_place("after hide and show " + std::to_string(cycle));
  }
  step("five hide and show cycles: the overlay came back at its saved place each time");
  expect(target.click_lands(), "after the cycles a click under the badge layer did not reach the window below");

  // The rest of the draft, its end and the deck submissions: the badge layer goes and
  // the overlay shows the deck build.
  const size_t before_end = program->err().count();
  feeder.feed(draft, kFirstPack, kLastPick, 15ms);
  feeder.feed(complete, 0, complete.size(), 15ms);
  feeder.feed(draft, kLastPick, draft.size(), 15ms);
  expect(wait_until(45s, [&] { auto shown = screen.window("draft-badges"); return shown && !shown->viewable; }),
         "the badge layer stays on screen after the draft");
  main = screen.window("main");
  expect(main && main->viewable, "the overlay left the screen at the end of the draft");
  expect(program->running(), "the program ended during the draft");
  expect(wait_until(45s,
                    [&] { return program->err().find(before_end, "[snapshot]", "activity=draft-summary").has_value(); }),
         "the overlay's page never read the deck build");
  const fs::path deck_shot = out_dir / "program_smoke_deck.png";
  seen = settled_screenshot(screen, deck_shot);
  step("draft over, badge layer hidden, overlay drawn (" + std::to_string(seen.colours) + " colours): " +
       deck_shot.string());

  // A whole game with no user action: the overlay's layout is written twice at most.
  FileWrites layout_writes(data_dir, "overlay-layout.json");
  // What the file held along the way, for the message when it was written too often.
  std::string held;
  auto note_layout = [&] {
    std::ifstream in(layout_file);
    std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!held.ends_with(now)) held += " " + now;
  };
  for (size_t from = 0; from < game.size(); from += 50) {
    feeder.feed(game, from, std::min(game.size(), from + 50), 2ms);
    note_layout();
  }
  for (int i = 0; i < 50; ++i) {  // the watcher's last passes and the page's last requests
    std::this_thread::sleep_for(100ms);
    note_layout();
  }
  expect(program->running(), "the program ended during the game");
  const int writes = layout_writes.count();
  expect(writes <= 2, "the overlay's layout was written " + std::to_string(writes) + " times during a game; it held" +
                          held);
  step("a whole game: the overlay's layout was written " + std::to_string(writes) + " times");
  root_not_black("during the game", out_dir / "root_game.png");

  // The overlay's web process ends: the page is loaded again and drawn.
  // The game is over and the overlay hidden: the tray brings it back first.
  click_tray_item(program->pid(), "Show Overlay");
  expect(wait_until(20s,
                    [&] {
                      auto shown = screen.window("main");
                      return shown && shown->viewable && screen.window_picture(*shown).colours >= kDrawnPageColours;
                    }),
         "the tray's Show Overlay did not bring the overlay back after the game");
  const std::vector<pid_t> web = quor::platform::testing::web_processes_of(program->pid());
  expect(!web.empty(), "the program has no web process to end");
  const size_t before_kill = program->err().count();
  for (pid_t pid : web) ::kill(pid, SIGKILL);
  const auto killed = Clock::now();
  size_t colours = 0;
  const bool back = wait_until(20s, [&] {
    auto shown = screen.window("main");
    colours = shown && shown->viewable ? screen.window_picture(*shown).colours : 0;
    // The reloaded page has asked for the program's state again, and drawn it.
    return program->err().find(before_kill, "[window] the pages' web process", "loading the pages again").has_value() &&
           program->err().find(before_kill, "[snapshot]", "").has_value() && colours >= kDrawnPageColours;
  });
  const double took = std::chrono::duration<double>(Clock::now() - killed).count();
  // Back in 1 to 2.5 s on an idle machine; the limit only tells a page never loaded
  // again from a slow one on a loaded machine (no test here depends on speed).
  expect(back, "the overlay was not drawn again after its web process ended (" + std::to_string(colours) +
                   " colours after " + std::to_string(took) + " s)");
  step("web processes ended: the overlay was drawn again after " + std::to_string(took) + " s");

  expect(!program->err().find(0, "", "CRITICAL").has_value(),
         "the program printed: " + program->err().find(0, "", "CRITICAL").value_or(""));

  // The tray's Quit ends the program cleanly.
  click_tray_item(program->pid(), "Quit");
  std::optional<int> status = program->wait_for_exit(10s);
  expect(status.has_value(), "the program did not end after the tray's Quit");
  expect(WIFEXITED(*status) && WEXITSTATUS(*status) == 0,
         "the program ended with status " + std::to_string(*status) + " after the tray's Quit");
  step("Quit from the tray: exit code 0");

  // Started again, the overlay shown from the tray stands at its saved place.
  program = std::make_unique<Program>(quor, program_environment(home, log), out_dir, "program_smoke_restart");
  expect(wait_until(30s, [&] { return program->err().find(0, "[vis]", "").has_value(); }),
         "after a restart the visibility loop wrote no [vis] line");
  std::this_thread::sleep_for(1s);  // the tray's menu is exported
  click_tray_item(program->pid(), "Show Overlay");
  overlay_at_saved_place("after a restart");
  expect(!program->err().find(0, "", "CRITICAL").has_value(),
         "after a restart the program printed: " + program->err().find(0, "", "CRITICAL").value_or(""));
  click_tray_item(program->pid(), "Quit");
  status = program->wait_for_exit(10s);
  expect(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0, "the restarted program did not end cleanly");
  step("restart: the overlay at its saved place, Quit from the tray: exit code 0");
}

// Start-up figures for scripts/measure_startup_window.sh: the program started on a log that
// already holds a draft's first pack, timed from just before it is started until its
// overlay window is on screen, and until the overlay's page has drawn the pack.
void measure_startup(const std::string& quor, const fs::path& logs, const fs::path& out_dir, const fs::path& home) {
  const fs::path log = home / "Player.log";
  {
    std::ofstream out(log, std::ios::binary);
    for (const std::string& line : read_lines(logs / "dsk-event-join.log")) out << line;
    std::vector<std::string> draft = read_lines(logs / "premier-draft.log");
    out << draft.at(0) << draft.at(1);
  }
  Screen screen;
  const auto started = Clock::now();
  Program program(quor, program_environment(home, log), out_dir);
  auto milliseconds = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };

  std::optional<ScreenWindow> main;
  auto on_screen = [&] {
    main = screen.window("main");
    return main && main->viewable;
  };
  const auto end = Clock::now() + 120s;
  while (!on_screen()) {
    if (Clock::now() > end || !program.running()) throw Failure("the overlay never came on screen");
    std::this_thread::sleep_for(5ms);
  }
  const double mapped = milliseconds();
  for (;;) {
    if (Clock::now() > end || !program.running()) throw Failure("the overlay's page never drew the pack");
    if (on_screen() && page_drawn(screen.window_picture(*main), main->place)) break;
    std::this_thread::sleep_for(20ms);
  }
  const double drawn = milliseconds();
  std::printf("overlay on screen after %.0f ms, its page drawn after %.0f ms\n", mapped, drawn);
  click_tray_item(program.pid(), "Quit");
  if (!program.wait_for_exit(10s)) throw Failure("the program did not end after the tray's Quit");
}


// The overlay's part of the real X root, as the compositing manager drew it, in RGB.
struct RootPart {
  Rect place;
  std::vector<guchar> rgb;
};

RootPart root_part(const fs::path& png, const Rect& part) {
  if (run_command({"timeout", "20", "import", "-window", "root", png.string()}) != 0) {
    throw Failure("cannot take a screenshot of the root window");
  }
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (!picture) throw Failure("cannot read " + png.string());
  RootPart out{part, {}};
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const guchar* pixels = gdk_pixbuf_get_pixels(picture);
  for (int y = part.y; y < part.y + part.height; ++y) {
    for (int x = part.x; x < part.x + part.width; ++x) {
      const bool inside = x >= 0 && y >= 0 && x < gdk_pixbuf_get_width(picture) && y < gdk_pixbuf_get_height(picture);
      for (int c = 0; c < 3; ++c) out.rgb.push_back(inside ? pixels[y * stride + x * channels + c] : 0);
    }
  }
  g_object_unref(picture);
  return out;
}

// A part of the root, taken from the window with the role `role` once that window is
// on screen and drawn (`colours` colours at least) and the part has stayed the same for
// a while. `part` picks the part from the window's place.
RootPart settled_root_part(Screen& screen, const fs::path& png, std::string_view role, size_t colours_drawn,
                           const std::function<Rect(const Rect&)>& part) {
  RootPart last;
  auto still_since = Clock::now();
  const bool settled = wait_until(90s, [&] {
    std::optional<ScreenWindow> window = screen.window(role);
    if (!window || !window->viewable) {
      still_since = Clock::now();
      return false;
    }
    RootPart now = root_part(png, part(window->place));
    std::unordered_set<unsigned> colours;
    for (size_t i = 0; i + 2 < now.rgb.size(); i += 3) colours.insert(now.rgb[i] << 16 | now.rgb[i + 1] << 8 | now.rgb[i + 2]);
    const bool drawn = colours.size() >= colours_drawn;
    if (!drawn || now.rgb != last.rgb || now.place.height != last.place.height) still_since = Clock::now();
    last = std::move(now);
    return Clock::now() - still_since >= kStillFor;
  });
  expect(settled, "the " + std::string(role) + " window never stopped changing on the root (" + png.string() + ")");
  return last;
}

// The overlay's part of the root once it has stayed the same for a while.
RootPart settled_overlay(Screen& screen, const fs::path& png) {
  return settled_root_part(screen, png, "main", kDrawnPageColours, [](const Rect& place) { return place; });
}

// The share of pixels of two pictures of the overlay, over the part both cover, that
// differ clearly in a channel.
double share_differing(const RootPart& a, const RootPart& b) {
  const int width = std::min(a.place.width, b.place.width);
  const int height = std::min(a.place.height, b.place.height);
  size_t differing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* one = &a.rgb[(static_cast<size_t>(y) * a.place.width + x) * 3];
      const guchar* two = &b.rgb[(static_cast<size_t>(y) * b.place.width + x) * 3];
      int most = 0;
      for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(int(one[c]) - int(two[c])));
      if (most > 48) ++differing;
    }
  }
  return width > 0 && height > 0 ? static_cast<double>(differing) / (static_cast<double>(width) * height) : 1.0;
}

// WCAG's relative luminance of an sRGB colour.
double luminance(const guchar* rgb) {
  double sum = 0;
  const double weights[] = {0.2126, 0.7152, 0.0722};
  for (int c = 0; c < 3; ++c) {
    const double v = rgb[c] / 255.0;
    sum += weights[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return sum;
}

// The lowest contrast of the overlay's text with what lies under it, band by band: in
// each band of rows that holds text (where, over a black desktop, something stands out
// clearly from the band's most common colour), the brightest pixel against that
// commonest colour (with the band's top row). Light text on a dark panel: a panel the desktop shows through turns
// light over a white desktop, and the contrast falls.
std::pair<double, int> lowest_text_contrast(const RootPart& over, const RootPart& over_black) {
  constexpr int kBand = 12;
  std::pair<double, int> lowest{21, 0};  // the contrast, and the band's top row
  auto band_contrast = [](const RootPart& part, int top, int bottom) {
    std::map<unsigned, int> counts;
    double brightest = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < part.place.width; ++x) {
        const guchar* pixel = &part.rgb[(static_cast<size_t>(y) * part.place.width + x) * 3];
        ++counts[pixel[0] << 16 | pixel[1] << 8 | pixel[2]];
        brightest = std::max(brightest, luminance(pixel));
      }
    }
    unsigned common = 0;
    int most = -1;
    for (auto [colour, count] : counts) {
      if (count > most) most = count, common = colour;
    }
    const guchar back[] = {guchar(common >> 16), guchar(common >> 8), guchar(common)};
    return (brightest + 0.05) / (luminance(back) + 0.05);
  };
  for (int top = 0; top + kBand <= std::min(over.place.height, over_black.place.height); top += kBand) {
    if (band_contrast(over_black, top, top + kBand) < 3) continue;  // no text in this band
    lowest = std::min(lowest, std::pair{band_contrast(over, top, top + kBand), top});
  }
  return lowest;
}

// No ghost frames and readable text: on a window manager with a compositing manager,
// the overlay is taken from waiting to the draft and through several packs (each change of pack shows
// "Loading the next pack" between two picks); its picture on the root must then be
// the one a fresh start on the same log draws. A window that keeps what it drew before
// shows earlier layouts under the new one and differs in many pixels.
void check_frames(const std::string& quor, const fs::path& logs, const fs::path& out_dir, const fs::path& home) {
  const fs::path log = home / "Player.log";
  std::ofstream(log).close();
  const std::vector<std::string> join = read_lines(logs / "dsk-event-join.log");
  const std::vector<std::string> draft = read_lines(logs / "premier-draft.log");
  constexpr size_t kMidDraft = 62;  // pack 2, pick 7 on screen

  Screen screen;
  XSetWindowBackground(screen.display(), screen.root(), 0x707070);
  XClearWindow(screen.display(), screen.root());
  XFlush(screen.display());
  Companions companions;
  companions.start({"openbox", "--sm-disable"}, out_dir / "frames_openbox.log");
  expect(wait_until(10s, [&] { return window_manager_runs(screen); }), "the window manager did not start");
  companions.start({"xcompmgr"}, out_dir / "frames_xcompmgr.log");
  expect(wait_until(10s, [&] { return compositor_runs(screen); }), "the compositing manager did not start");

  const fs::path data_dir = home / "AppData/Roaming/Quor";
  fs::create_directories(data_dir);
  std::ofstream(data_dir / "overlay-layout.json") << R"({"x":700,"y":150,"width":240,"height":680})";

  RootPart fed;
  {
    Program program(quor, program_environment(home, log), out_dir, "frames_fed");
    expect(wait_until(30s, [&] { return program.err().find(0, "[vis]", "").has_value(); }),
           "the visibility loop wrote no [vis] line");
    LogFeeder feeder(log);
    feeder.feed(join, 0, join.size(), 50ms);
    feeder.feed(draft, 0, kMidDraft, 120ms);
    fed = settled_overlay(screen, out_dir / "frames_fed.png");
    // The text stays readable over a white, a grey and a black desktop.
    std::map<std::string, RootPart> over;
    for (auto [name, colour] : {std::pair{"black", 0x000000ul}, {"white", 0xfffffful}, {"grey", 0x808080ul}}) {
      XSetWindowBackground(screen.display(), screen.root(), colour);
      XClearWindow(screen.display(), screen.root());
      XFlush(screen.display());
      std::this_thread::sleep_for(1s);  // the compositing manager paints the root anew
      over[name] = settled_overlay(screen, out_dir / ("frames_over_" + std::string(name) + ".png"));
    }
    for (const char* name : {"white", "grey", "black"}) {
      const auto [contrast, row] = lowest_text_contrast(over[name], over["black"]);
      std::fprintf(stderr, "[program smoke frames] lowest text contrast over a %s desktop: %.2f:1\n", name, contrast);
      expect(contrast >= 4.5, "over a " + std::string(name) + " desktop the overlay's text has a contrast of " +
                                  std::to_string(contrast) + ":1 in the rows from " + std::to_string(row) + " (" +
                                  (out_dir / ("frames_over_" + std::string(name) + ".png")).string() + ")");
    }
    ::kill(program.pid(), SIGTERM);
    expect(program.wait_for_exit(20s).has_value(), "the program did not end on SIGTERM");
  }
  RootPart fresh;
  {
    Program program(quor, program_environment(home, log), out_dir, "frames_fresh");
    expect(wait_until(60s, [&] { return program.err().find(0, "[snapshot]", "activity=draft").has_value(); }),
           "after a fresh start the overlay's page never read the draft");
    fresh = settled_overlay(screen, out_dir / "frames_fresh.png");
    ::kill(program.pid(), SIGTERM);
    expect(program.wait_for_exit(20s).has_value(), "the restarted program did not end on SIGTERM");
  }
  const double differing = share_differing(fed, fresh);
  std::fprintf(stderr,
               "[program smoke frames] %.2f%% of the overlay's pixels differ from a fresh start (%dx%d fed, %dx%d "
               "fresh)\n",
               differing * 100, fed.place.width, fed.place.height, fresh.place.width, fresh.place.height);
  expect(fed.place.width == fresh.place.width && fed.place.height == fresh.place.height && differing < 0.01,
         "the overlay fed through the draft differs from a fresh start in " +
                               std::to_string(differing * 100) + "% of its pixels: earlier frames show under the "
                               "new one (" + (out_dir / "frames_fed.png").string() + ", " +
                               (out_dir / "frames_fresh.png").string() + ")");
}

// No ghost frames on the badge layer: on a window manager with a compositing manager,
// the layer fed through several picks and a change of pack must show on the root what
// a fresh start on the same log shows. A layer that keeps what it drew before shows
// the badges of earlier packs under the new ones, and its shadows darken pick by pick.
void check_badge_frames(const std::string& quor, const fs::path& logs, const fs::path& out_dir, const fs::path& home) {
  const fs::path log = home / "Player.log";
  std::ofstream(log).close();
  const std::vector<std::string> join = read_lines(logs / "dsk-event-join.log");
  const std::vector<std::string> draft = read_lines(logs / "premier-draft.log");
  constexpr size_t kFirstPack = 20;  // a few picks into the first pack
  constexpr size_t kMidDraft = 62;   // pack 2, pick 7 on screen

  Screen screen;
  Companions companions;
  companions.start({"openbox", "--sm-disable"}, out_dir / "badges_openbox.log");
  expect(wait_until(10s, [&] { return window_manager_runs(screen); }), "the window manager did not start");
  companions.start({"xcompmgr"}, out_dir / "badges_xcompmgr.log");
  expect(wait_until(10s, [&] { return compositor_runs(screen); }), "the compositing manager did not start");

  // The overlay out of the way, right of the badges' columns.
  const fs::path data_dir = home / "AppData/Roaming/Quor";
  fs::create_directories(data_dir);
  std::ofstream(data_dir / "overlay-layout.json") << R"({"x":1020,"y":150,"width":240,"height":680})";
  auto badge_part = [](const Rect& layer) { return Rect{layer.x, layer.y, std::min(layer.width, 840), layer.height}; };
  // The layer draws its badges where no game window tells it the pack's place only while
  // the user aligns them: the overlay's ✣ (left of its collapse and Hide buttons) starts that.
  auto start_calibration = [&](const fs::path& png) {
    settled_overlay(screen, png);
    std::optional<ScreenWindow> main = screen.window("main");
    expect(main.has_value(), "the overlay went from the screen");
    const int x = main->place.x + main->place.width - 85, y = main->place.y + 18;
    run_command({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  };

  RootPart fed;
  {
    Program program(quor, program_environment(home, log), out_dir, "badges_fed");
    expect(wait_until(30s, [&] { return program.err().find(0, "[vis]", "").has_value(); }),
           "the visibility loop wrote no [vis] line");
    LogFeeder feeder(log);
    feeder.feed(join, 0, join.size(), 50ms);
    feeder.feed(draft, 0, kFirstPack, 120ms);
    start_calibration(out_dir / "badges_first.png");
    feeder.feed(draft, kFirstPack, kMidDraft, 120ms);
    // The page repaints its badges at each poll while they are aligned: a layer that
    // keeps its earlier frames darkens at each repaint and never holds still.
    try {
      fed = settled_root_part(screen, out_dir / "badges_fed.png", "draft-badges", kDrawnPageColours, badge_part);
    } catch (const Failure& failure) {
      throw Failure(std::string(failure.what()) + "; each repaint lies over the frames before it");
    }
    ::kill(program.pid(), SIGTERM);
    expect(program.wait_for_exit(20s).has_value(), "the program did not end on SIGTERM");
  }
  RootPart fresh;
  {
    Program program(quor, program_environment(home, log), out_dir, "badges_fresh");
    expect(wait_until(60s, [&] { return program.err().find(0, "[snapshot]", "activity=draft").has_value(); }),
           "after a fresh start the badge layer's page never read the draft");
    start_calibration(out_dir / "badges_fresh_overlay.png");
    fresh = settled_root_part(screen, out_dir / "badges_fresh.png", "draft-badges", kDrawnPageColours, badge_part);
    ::kill(program.pid(), SIGTERM);
    expect(program.wait_for_exit(20s).has_value(), "the restarted program did not end on SIGTERM");
  }
  // Over the pixels either picture draws (not the bare desktop), the share that differ.
  expect(fed.place.width == fresh.place.width && fed.place.height == fresh.place.height,
         "the badge layer's place differs between the fed run and a fresh start");
  // The bare desktop: the commonest colour of the fresh picture.
  std::map<unsigned, size_t> counts;
  for (size_t i = 0; i + 2 < fresh.rgb.size(); i += 3) ++counts[fresh.rgb[i] << 16 | fresh.rgb[i + 1] << 8 | fresh.rgb[i + 2]];
  unsigned desktop = 0;
  size_t most = 0;
  for (auto [colour, count] : counts) {
    if (count > most) most = count, desktop = colour;
  }
  auto bare = [&](const guchar* pixel) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(int(pixel[c]) - int((desktop >> (16 - 8 * c)) & 0xff)) > 8) return false;
    }
    return true;
  };
  size_t drawn = 0, differing = 0;
  for (size_t i = 0; i + 2 < fed.rgb.size(); i += 3) {
    if (bare(&fed.rgb[i]) && bare(&fresh.rgb[i])) continue;
    ++drawn;
    int most = 0;
    for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(int(fed.rgb[i + c]) - int(fresh.rgb[i + c])));
    if (most > 48) ++differing;
  }
  const double share = drawn ? static_cast<double>(differing) / static_cast<double>(drawn) : 1.0;
  std::fprintf(stderr, "[program smoke badges] %zu pixels drawn, %.2f%% of them differ from a fresh start\n", drawn,
               share * 100);
  expect(drawn > 1000, "the badge layer drew no badges on the root (" + (out_dir / "badges_fresh.png").string() + ")");
  expect(share < 0.02, "the badge layer fed through the draft differs from a fresh start in " +
                           std::to_string(share * 100) + "% of its drawn pixels: earlier frames show under the new one (" +
                           (out_dir / "badges_fed.png").string() + ", " + (out_dir / "badges_fresh.png").string() + ")");
}
}  // namespace

int main(int argc, char** argv) {
  // [--startup] [--desktop=none|openbox|openbox-xcompmgr] [--game=<log>] <quor> <logs> <out>
  bool startup = false;
  bool frames = false;
  bool badges = false;
  DesktopSetup setup;
  fs::path game_log;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--startup") startup = true;
    else if (arg == "--frames") frames = true;
    else if (arg == "--badges") badges = true;
    else if (arg.starts_with("--desktop=")) {
      setup.name = std::string(arg.substr(10));
      setup.window_manager = setup.name.starts_with("openbox");
      setup.compositor = setup.name.ends_with("xcompmgr");
    } else if (arg.starts_with("--game=")) game_log = std::string(arg.substr(7));
    else positional.emplace_back(arg);
  }
  if (positional.size() != 3 || (!startup && !frames && !badges && game_log.empty())) {
    std::fprintf(stderr,
                 "usage: %s [--startup] [--desktop=none|openbox|openbox-xcompmgr] --game=<log> <quor> <folder of "
                 "recorded logs> <folder for screenshots>\n",
                 argv[0]);
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "quor-program-smoke-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path home = pattern;
  int code = 0;
  try {
    fs::create_directories(positional[2]);
    if (startup) {
      measure_startup(positional[0], positional[1], positional[2], home);
    } else if (frames) {
      check_frames(positional[0], positional[1], positional[2], home);
      std::fprintf(stderr, "[program smoke frames] ok\n");
    } else if (badges) {
      check_badge_frames(positional[0], positional[1], positional[2], home);
      std::fprintf(stderr, "[program smoke badges] ok\n");
    } else {
      run(positional[0], positional[1], game_log, positional[2], home, setup);
      std::fprintf(stderr, "[program smoke %s] ok\n", setup.name.c_str());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[program smoke %s] FAILED: %s (the program's standard error: %s)\n", setup.name.c_str(),
                 error.what(), (fs::path(positional[2]) / "program_smoke_stderr.log").c_str());
    code = 1;
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return code;
}

#include "program_harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <unordered_set>

extern char** environ;

namespace quor::smoke {

using namespace std::chrono_literals;

// Throwing ends the scenario at the first failed check, and the destructors then stop the
// processes that were started.
void expect(bool condition, const std::string& message) {
  if (!condition) throw Failure(message);
}

// The condition is tested before the clock, so it runs at least once even with a limit of zero.
// With a limit of 250 ms and a quick condition, the tests fall near 0, 100, 200 and 300 ms, and
// only then does it give up.
bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

int run_command(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  // The array only borrows the strings, so the command must stay unchanged until the spawn
  // returns. The cast is there for the parameter type; spawning does not write to the arguments.
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A command ended by a signal has no exit code and gives -1, the same as one that could not be
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read " + path.string());
  std::vector<std::string> lines;
  // The newline that getline removes is put back, so LogFeeder can write a line just as it is.
  // Binary mode leaves carriage returns in place.
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

std::vector<std::string> program_environment(const fs::path& home, const fs::path& log) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    bool own = false;
    // A name with its equals sign matches that variable alone, so HOMEBREW_PREFIX stays. A prefix
    // that ends in an underscore takes the whole family, XDG_RUNTIME_DIR included. The old entries
    // must go before the new ones are added, or the program could see a name twice.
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

// The reader thread owns its state with the collector: the web processes hold the
// stream open a little longer than the program, and nothing waits for them.
struct LineCollector::State {
  // Guards both the copy and the lines, which the reader thread writes while a test searches them.
  std::mutex mutex;
  std::ofstream copy;
  std::vector<std::string> lines;
};

// The collector takes over the descriptor, and its thread closes it at the end of the stream. The
// thread holds its own shared pointer to the state, so the collector may be destroyed while the
// thread is still reading.
LineCollector::LineCollector(int fd, const fs::path& copy) : state_(std::make_shared<State>()) {
  state_->copy.open(copy);
  std::thread([fd, state = state_] {
    // Holds the piece after the last newline between reads. If a read brings "ab\ncd", the line
    // "ab" is stored and "cd" waits for the rest. Only the thread touches it, so it needs no lock.
    std::string pending;
    char buffer[4096];
    for (;;) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      // Zero means that the last holder of the write end has closed it; an error ends the thread
      // in the same way.
      if (got <= 0) break;
      pending.append(buffer, static_cast<size_t>(got));
      std::lock_guard lock(state->mutex);
      state->copy.write(buffer, got);
      // Flushed after every read, so the file on disk keeps up with the stream even if the test is
      // cut short.
      state->copy.flush();
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        state->lines.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    ::close(fd);
  }).detach();
}

// Lines are only ever appended, so a count taken before an action can serve as the from argument
// of a later search, which then sees only what came after it.
size_t LineCollector::count() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines.size();
}

// Returns a copy, because the reader thread may grow the vector, and so move its strings, as soon
// as the lock is released. A start beyond the last line finds nothing.
std::optional<std::string> LineCollector::find(size_t from, std::string_view prefix, std::string_view text) const {
  std::lock_guard lock(state_->mutex);
  for (size_t i = from; i < state_->lines.size(); ++i) {
    const std::string& line = state_->lines[i];
    if (line.starts_with(prefix) && line.find(text) != std::string::npos) return line;
  }
  return std::nullopt;
}

size_t LineCollector::count_of(size_t from, std::string_view prefix, std::string_view text) const {
  std::lock_guard lock(state_->mutex);
  size_t found = 0;
  for (size_t i = from; i < state_->lines.size(); ++i) {
    const std::string& line = state_->lines[i];
    // Counts lines and not occurrences: a line that holds the text twice adds one.
    if (line.starts_with(prefix) && line.find(text) != std::string::npos) ++found;
  }
  return found;
}

Program::Program(const std::string& binary, const std::vector<std::string>& environment, const fs::path& out_dir,
                 const std::string& run_name) {
  int out_pipe[2], err_pipe[2];
  // With O_CLOEXEC the child loses the four pipe descriptors and keeps only the duplicates on its
  // stdout and stderr. Companions started later do not inherit them either, so they cannot hold a
  // stream open.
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
  // The parent's write ends are closed next, whether or not the start worked. If they stayed open,
  // the collectors would never reach the end of the stream.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // posix_spawn returns the error number itself, so the message is made from that value and not
  // from errno.
  if (spawned != 0) throw Failure("cannot start " + binary + ": " + std::strerror(spawned));
  out_ = std::make_unique<LineCollector>(out_pipe[0], out_dir / (run_name + "_stdout.log"));
  err_ = std::make_unique<LineCollector>(err_pipe[0], out_dir / (run_name + "_stderr.log"));
}

Program::~Program() {
  // A process that was already reaped must not be signalled, as its number may belong to another
  // process by now. Otherwise it is killed and waited for, which leaves no zombie.
  if (!exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool Program::running() {
  if (exited_) return false;
  // WNOHANG makes this a look without waiting. The call that finds the process ended also reaps
  // it, which can happen only once, so the result is remembered in exited_ and status_.
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
  return !exited_;
}

std::optional<int> Program::wait_for_exit(std::chrono::milliseconds limit) {
  if (!wait_until(limit, [this] { return !running(); })) return std::nullopt;
  // This is the raw wait status and not the exit code: on Linux an exit with code 7 reads as 1792,
  // and WEXITSTATUS gives back the 7.
  return status_;
}

// The log must already exist, as nothing here creates it. O_APPEND puts each write at the current
// end of the file.
LogFeeder::LogFeeder(const fs::path& log) : fd_(::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {
  if (fd_ < 0) throw Failure("cannot open " + log.string());
}

LogFeeder::~LogFeeder() { ::close(fd_); }

void LogFeeder::feed(const std::vector<std::string>& lines, size_t from, size_t to, std::chrono::milliseconds pause) {
  for (size_t i = from; i < to && i < lines.size(); ++i) {
    // A write that takes only part of the line counts as a failure as well, so the program is not
    // left to read on after half a line.
    if (::write(fd_, lines[i].data(), lines[i].size()) != static_cast<ssize_t>(lines[i].size())) {
      throw Failure("cannot append to the game log");
    }
    std::this_thread::sleep_for(pause);
  }
}

Companions::~Companions() {
  for (pid_t pid : pids_) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
}

void Companions::stop_last() {
  if (pids_.empty()) return;
  ::kill(pids_.back(), SIGTERM);
  ::waitpid(pids_.back(), nullptr, 0);
  // Removed from the list so that the destructor does not signal or wait for it a second time.
  pids_.pop_back();
}

void Companions::start(const std::vector<std::string>& command, const fs::path& output) {
  std::vector<char*> argv;
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions run in the order they were added, so stdout is already the file when stderr is
  // made a duplicate of it. Both then share one file position and do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw Failure("cannot start " + command[0]);
  // Only a process that really started is listed, so the destructor has a valid number to signal.
  pids_.push_back(pid);
}

void Companions::start_window_manager(Screen& screen, const fs::path& output) {
  start({"openbox", "--sm-disable"}, output);
  // The spawn returns before the manager has taken over the screen, so the display is asked until
  // it shows one. On a timeout the process is already listed and is stopped by the destructor.
  expect(wait_until(10s, [&] { return screen.window_manager_runs(); }), "the window manager did not start");
}

void Companions::start_compositor(Screen& screen, const fs::path& output) {
  start({"xcompmgr"}, output);
  expect(wait_until(10s, [&] { return screen.compositor_runs(); }), "the compositing manager did not start");
}

namespace {

// The pixel has its alpha in the lowest byte and the wanted colour has none, so the second shift
// is 8 less. Pixel 0xc8c8c8ff matches 0xc8c8c8 exactly. The tolerance applies to each channel by
// itself, and alpha is left out.
bool near(unsigned pixel, unsigned rgb, int tolerance) {
  for (int shift : {24, 16, 8}) {
    const int have = static_cast<int>((pixel >> shift) & 0xff);
    const int want = static_cast<int>((rgb >> (shift - 8)) & 0xff);
    if (std::abs(have - want) > tolerance) return false;
  }
  return true;
}

unsigned channel(unsigned long pixel, unsigned long mask) {
  // Counting the trailing zeros of 0 is undefined, so an absent channel is answered first.
  if (mask == 0) return 0;
  const int shift = __builtin_ctzl(mask);
  // Stretches the masked bits to 0..255. With mask 0xf800 the shift is 11 and the largest value
  // 31: a stored 31 gives 255, and 16 gives 16 * 255 / 31 = 131.
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

}  // namespace

unsigned Pixels::at(int x, int y) const {
  // Coordinates are those of the screen, like place. Outside the window the answer is 0, whose
  // alpha is 0 too, so a part that reaches beyond the window adds nothing to the counts.
  if (x < place.x || y < place.y || x >= place.x + place.width || y >= place.y + place.height) return 0;
  return rgba[static_cast<size_t>(y - place.y) * place.width + (x - place.x)];
}

int Pixels::count_near(const Rect& part, unsigned rgb, int tolerance) const {
  int found = 0;
  for (int y = part.y; y < part.y + part.height; ++y) {
    // The alpha test keeps undrawn pixels out; without it a search for black would count them.
    for (int x = part.x; x < part.x + part.width; ++x) found += near(at(x, y), rgb, tolerance) && (at(x, y) & 0xff);
  }
  return found;
}

// Finds the rows first and then looks for columns only between the first and last of them. Rows in
// between need not match themselves, so a shape with gaps still gives one rectangle.
std::optional<Rect> Pixels::area_near(const Rect& part, unsigned rgb, int tolerance, int per_row) const {
  auto matches = [&](int x, int y) { return (at(x, y) & 0xff) && near(at(x, y), rgb, tolerance); };
  int top = INT32_MAX, bottom = -1;
  for (int y = part.y; y < part.y + part.height; ++y) {
    int found = 0;
    for (int x = part.x; x < part.x + part.width; ++x) found += matches(x, y);
    if (found >= per_row) top = std::min(top, y), bottom = std::max(bottom, y);
  }
  if (bottom < 0) return std::nullopt;
  int left = INT32_MAX, right = -1;
  for (int x = part.x; x < part.x + part.width; ++x) {
    int found = 0;
    for (int y = top; y <= bottom; ++y) found += matches(x, y);
    // A column needs only a third as many matches as a row, and at least one: with per_row 10 that
    // is 3, with per_row 2 it is 1.
    if (found >= std::max(1, per_row / 3)) left = std::min(left, x), right = std::max(right, x);
  }
  if (right < 0) return std::nullopt;
  // Both edges belong to the area, hence the added 1: columns 5 to 9 are 5 wide.
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

int Pixels::count_drawn(const Rect& part) const {
  int found = 0;
  for (int y = part.y; y < part.y + part.height; ++y) {
    // Only alpha decides, whatever the colour. In a visible window without an alpha channel each
    // pixel that was read counts as drawn.
    for (int x = part.x; x < part.x + part.width; ++x) found += (at(x, y) & 0xff) != 0;
  }
  return found;
}

Screen::Screen() : display_(XOpenDisplay(nullptr)) {
  // The error handler set below holds for the whole process. Xlib's default one would end the test
  // program, while this one lets a failed request return so that the caller can check its result.
  if (!display_) throw Failure("cannot open the X display");
  // A window that goes away between a look-up and a read is no failure of the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  root_ = DefaultRootWindow(display_);
}

Screen::~Screen() { XCloseDisplay(display_); }

std::vector<unsigned long> Screen::children_of(unsigned long parent_window) {
  Window root_back, parent;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<unsigned long> out;
  // A window that has gone gives an empty list. Otherwise the children come from bottom to top,
  // and the array belongs to the caller, who must free it.
  if (!XQueryTree(display_, parent_window, &root_back, &parent, &children, &count)) return out;
  out.assign(children, children + count);
  if (children) XFree(children);
  return out;
}

std::string Screen::text_property(unsigned long window, const char* property, unsigned long type) {
  Atom actual_type;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  // The length is in units of four bytes, so at most 4096 bytes are read. Format 8 is required
  // because the data is taken as plain bytes. A missing property or one of another type gives an
  // empty string.
  if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 1024, False, type, &actual_type,
                         &format, &items, &after, &data) == Success &&
      data && format == 8) {
    text.assign(reinterpret_cast<char*>(data), items);
  }
  if (data) XFree(data);
  return text;
}

std::optional<ScreenWindow> Screen::window(std::string_view role) {
  for (unsigned long top : children_of(root_)) {
    std::vector<unsigned long> candidates{top};
    // A window manager may wrap a window in a frame, which makes it a grandchild of the root, so
    // one level below each top window is searched too. The first match is returned.
    for (unsigned long inside : children_of(top)) candidates.push_back(inside);
    for (unsigned long candidate : candidates) {
      if (text_property(candidate, "WM_WINDOW_ROLE", XA_STRING) != role) continue;
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, candidate, &attributes)) continue;
      ScreenWindow seen;
      seen.id = candidate;
      seen.title = text_property(candidate, "_NET_WM_NAME", XInternAtom(display_, "UTF8_STRING", False));
      seen.viewable = attributes.map_state == IsViewable;
      seen.place = {0, 0, attributes.width, attributes.height};
      Window child;
      // The position in the attributes is relative to the parent, which may be a frame, so the
      // window's own corner is translated to screen coordinates.
      XTranslateCoordinates(display_, candidate, root_, 0, 0, &seen.place.x, &seen.place.y, &child);
      return seen;
    }
  }
  return std::nullopt;
}

Pixels Screen::pixels(const ScreenWindow& window) {
  Pixels out;
  out.place = window.place;
  // Filled with zeros beforehand, so a hidden or unreadable window still gives a picture of the
  // expected size, with nothing drawn in it.
  out.rgba.assign(static_cast<size_t>(window.place.width) * window.place.height, 0);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window.id, &attributes) || attributes.map_state != IsViewable) return out;
  XImage* image = XGetImage(display_, window.id, 0, 0, window.place.width, window.place.height, AllPlanes, ZPixmap);
  if (!image) return out;
  const bool alpha = attributes.depth == 32;
  for (int y = 0; y < window.place.height; ++y) {
    for (int x = 0; x < window.place.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // The image masks cover only the three colours, so the alpha of a 32-bit window is taken
      // from the top byte. Other depths count as opaque.
      const unsigned a = alpha ? (pixel >> 24) & 0xff : 255;
      out.rgba[static_cast<size_t>(y) * window.place.width + x] = channel(pixel, image->red_mask) << 24 |
                                                                   channel(pixel, image->green_mask) << 16 |
                                                                   channel(pixel, image->blue_mask) << 8 | a;
    }
  }
  XDestroyImage(image);
  return out;
}

namespace {

// A part of the screen in RGB, painted window by window.
struct Canvas {
  explicit Canvas(Rect covered) : area(covered), rgb(static_cast<size_t>(covered.width) * covered.height * 3, 0) {}
  int stride() const { return area.width * 3; }
  // Does no range check: callers must clip to the area first, as seen() and paint() do.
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
        // Each pixel is mixed into the running value in turn, so the order counts as well: the
        // same colours in other places normally give another hash.
        hash = (hash ^ colour) * 1099511628211ull;
        // Gives the distance from the region's top to its last row that is not black, not the
        // number of such rows: paint in rows 0 and 9 alone gives 10.
        if (colour != 0) painted_rows = y - region.y + 1;
      }
    }
    return {colours.size(), hash, painted_rows};
  }

  Rect area;
  std::vector<guchar> rgb;
};

// Paints a window that is on screen over what the canvas holds.
void paint(Display* display, Window root, Canvas& canvas, Window id) {
  XWindowAttributes window;
  if (!XGetWindowAttributes(display, id, &window) || window.map_state != IsViewable) return;
  Window child;
  XTranslateCoordinates(display, id, root, 0, 0, &window.x, &window.y, &child);  // a framed window's own place
  // Only the part on the screen can be read (a window manager keeps windows of its
  // own off screen).
  XWindowAttributes screen;
  XGetWindowAttributes(display, root, &screen);
  // These limits are in the window's own coordinates. A window 200 wide at x -30 has left 30 and
  // right 200, so 170 columns are read.
  const int left = std::max(0, -window.x), top = std::max(0, -window.y);
  const int right = std::min(window.width, screen.width - window.x);
  const int bottom = std::min(window.height, screen.height - window.y);
  if (right <= left || bottom <= top) return;
  XImage* image = XGetImage(display, id, left, top, right - left, bottom - top, AllPlanes, ZPixmap);
  if (!image) return;
  const bool alpha = window.depth == 32;
  const unsigned long masks[] = {image->red_mask, image->green_mask, image->blue_mask};
  const Rect& area = canvas.area;
  // Clips to the canvas as well, which may cover less than the screen. The image starts at left
  // and top, so those are subtracted when a pixel is fetched.
  for (int y = std::max(top, area.y - window.y); y < bottom && window.y + y < area.y + area.height; ++y) {
    for (int x = std::max(left, area.x - window.x); x < right && window.x + x < area.x + area.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x - left, y - top);
      const unsigned opacity = alpha ? (pixel >> 24) & 0xff : 255;
      guchar* at = canvas.at(window.x + x, window.y + y);
      // Because of that, only the colour below is scaled. With alpha 128, a channel of 100 over
      // 200 gives 100 + 200 * 127 / 255 = 199. The cap at 255 keeps a brighter sum from wrapping
      // round in the byte.
      for (int c = 0; c < 3; ++c) {
        // The colours of a 32-bit window come multiplied by their alpha already.
        at[c] = static_cast<guchar>(std::min(255u, channel(pixel, masks[c]) + at[c] * (255 - opacity) / 255));
      }
    }
  }
  XDestroyImage(image);
}

}  // namespace

RegionSeen Screen::save_screenshot(const fs::path& png, const Rect& region) {
  XWindowAttributes screen;
  XGetWindowAttributes(display_, root_, &screen);
  // The canvas starts black and only the root's children are painted on it, so the root's own
  // background does not appear in the picture.
  Canvas canvas(Rect{0, 0, screen.width, screen.height});
  Window root_back, parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, root_, &root_back, &parent, &children, &count)) throw Failure("cannot list the windows");
  for (unsigned i = 0; i < count; ++i) paint(display_, root_, canvas, children[i]);  // bottom to top
  if (children) XFree(children);

  // The pixbuf borrows the canvas's memory and has no function to free it, so the canvas must live
  // until the picture is saved and released.
  GdkPixbuf* picture = gdk_pixbuf_new_from_data(canvas.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, canvas.area.width,
                                                canvas.area.height, canvas.stride(), nullptr, nullptr);
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(picture, png.c_str(), "png", &error, nullptr);
  g_object_unref(picture);
  if (!saved) {
    // The text is copied before the error that owns it is freed.
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw Failure("cannot save " + png.string() + ": " + message);
  }
  return canvas.seen(region);
}

// Paints this window alone on black, so what lies beneath it does not show through its translucent
// parts. The area is the place recorded at look-up, while paint() asks for the current one.
RegionSeen Screen::window_picture(const ScreenWindow& window) {
  Canvas canvas(window.place);
  paint(display_, root_, canvas, window.id);
  return canvas.seen(window.place);
}

int Screen::input_rectangles(const ScreenWindow& window) {
  int count = 0, ordering = 0;
  // A window whose input shape was never set reports one rectangle. A count of 0 means that the
  // shape is empty and clicks pass through.
  XRectangle* rectangles = XShapeGetRectangles(display_, window.id, ShapeInput, &count, &ordering);
  if (rectangles) XFree(rectangles);
  return count;
}

bool Screen::keyboard_free() {
  // Taking the keyboard is the test itself: the grab fails while another client holds one. It is
  // given back at once, and the sync makes sure the server has handled the release before the
  // caller goes on.
  const int grabbed = XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (grabbed == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
  XSync(display_, False);
  return grabbed == GrabSuccess;
}

bool Screen::has_focus(const ScreenWindow& window) {
  Window at = None;
  int revert = 0;
  XGetInputFocus(display_, &at, &revert);
  // The focus may be on a window inside the one asked about, so the search climbs from parent to
  // parent. None and PointerRoot are special values and not windows, and reaching the root means
  // no match.
  while (at != None && at != PointerRoot && at != root_) {
    if (at == window.id) return true;
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, at, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    at = parent;
  }
  return false;
}

bool Screen::window_manager_runs() {
  Atom type;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // A running manager names its check window in this property on the root. When the property is
  // missing, no items come back and the answer is false.
  XGetWindowProperty(display_, root_, XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                     XA_WINDOW, &type, &format, &items, &after, &data);
  if (data) XFree(data);
  return items == 1;
}

bool Screen::compositor_runs() {
  // By convention the compositing manager of screen 0 owns this selection, so having an owner is
  // the sign that one runs.
  return XGetSelectionOwner(display_, XInternAtom(display_, "_NET_WM_CM_S0", False)) != None;
}

void Screen::stand_in_for_a_tray_host() {
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display_));
  // A selection needs a window as its owner. This one is never mapped, so it stays invisible, and
  // it is left in place because destroying it would give up the selection.
  const Window owner = XCreateSimpleWindow(display_, root_, -10, -10, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display_, XInternAtom(display_, selection.c_str(), False), owner, CurrentTime);
  XSync(display_, False);
}

void Screen::set_root_colour(unsigned long rgb) {
  XSetWindowBackground(display_, root_, rgb);
  // A new background is not drawn by itself; clearing the window paints it.
  XClearWindow(display_, root_);
  XFlush(display_);
}

PlainWindow::PlainWindow(Screen& screen, Rect place) : screen_(screen) {
  Display* display = screen.display();
  id_ = XCreateSimpleWindow(display, screen.root(), place.x, place.y, place.width, place.height, 0, 0, 0xc8c8c8);
  XStoreName(display, id_, "smoke target");
  XSizeHints hints{};
  // Marks the place and size as chosen by the user, which asks the window manager to keep them and
  // not place the window itself.
  hints.flags = USPosition | USSize;
  hints.x = place.x;
  hints.y = place.y;
  hints.width = place.width;
  hints.height = place.height;
  XSetWMNormalHints(display, id_, &hints);
  // Only selected events are delivered, and click_lands() and key_lands() wait for exactly these
  // two.
  XSelectInput(display, id_, ButtonPressMask | KeyPressMask);
  XMapWindow(display, id_);
  XFlush(display);
}

GameStandIn::GameStandIn(Screen& screen, Rect place) : screen_(screen) {
  Display* display = screen.display();
  id_ = XCreateSimpleWindow(display, screen.root(), place.x, place.y, place.width, place.height, 0, 0, 0x203040);
  XStoreName(display, id_, "MTGA");
  std::string name = "mtga.exe";
  // The hint wants writable pointers, so they come from a local string. The name is sent as a
  // property, and the string is not needed after the call.
  XClassHint hint{name.data(), name.data()};
  XSetClassHint(display, id_, &hint);
  XSizeHints size{};
  size.flags = USPosition | USSize;
  size.x = place.x;
  size.y = place.y;
  size.width = place.width;
  size.height = place.height;
  XSetWMNormalHints(display, id_, &size);
  const long no_frame[5] = {2, 0, 0, 0, 0};  // _MOTIF_WM_HINTS: the decorations, none
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  // Format 32 data is handed to Xlib as an array of long, even where a long has 64 bits, so the
  // array must not be changed to a 32-bit type.
  XChangeProperty(display, id_, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(no_frame), 5);
  // Mapping comes last, so the window manager finds the name, class, size and hints in place when
  // it first handles the window.
  restore();
}

GameStandIn::~GameStandIn() { close(); }

void GameStandIn::minimise() {
  // This is a request to the window manager, so the window may still be visible on return;
  // viewable() tells when it has happened.
  XIconifyWindow(screen_.display(), id_, DefaultScreen(screen_.display()));
  XFlush(screen_.display());
}

void GameStandIn::restore() {
  XMapWindow(screen_.display(), id_);
  XFlush(screen_.display());
}

void GameStandIn::close() {
  if (!id_) return;
  XDestroyWindow(screen_.display(), id_);
  XFlush(screen_.display());
  // Zero marks the window as gone, so the destructor may follow an earlier close() without
  // destroying it twice.
  id_ = 0;
}

bool GameStandIn::viewable() {
  XWindowAttributes attributes;
  return id_ && XGetWindowAttributes(screen_.display(), id_, &attributes) && attributes.map_state == IsViewable;
}

void move_pointer(Screen& screen, int x, int y) {
  // Screen -1 stands for the one the pointer is on now.
  XTestFakeMotionEvent(screen.display(), -1, x, y, CurrentTime);
  XFlush(screen.display());
}

PlainWindow::~PlainWindow() {
  XDestroyWindow(screen_.display(), id_);
  XFlush(screen_.display());
}

void PlainWindow::map_again() {
  XMapWindow(screen_.display(), id_);
  XFlush(screen_.display());
}

bool PlainWindow::viewable() {
  XWindowAttributes attributes;
  return XGetWindowAttributes(screen_.display(), id_, &attributes) && attributes.map_state == IsViewable;
}

Rect PlainWindow::place() {
  XWindowAttributes attributes;
  XGetWindowAttributes(screen_.display(), id_, &attributes);
  Rect place{0, 0, attributes.width, attributes.height};
  Window child;
  XTranslateCoordinates(screen_.display(), id_, screen_.root(), 0, 0, &place.x, &place.y, &child);
  return place;
}

bool PlainWindow::click_lands(std::chrono::milliseconds limit) {
  XEvent event;
  // Throws away earlier presses, so an old click cannot pass for the new one.
  while (XCheckWindowEvent(screen_.display(), id_, ButtonPressMask, &event)) {
  }
  // The place is asked for again because the window may have moved. The click goes to the middle:
  // x 100 and width 200 give 200. If another window covers that point and takes the click, the
  // wait ends in false.
  const Rect at = place();
  run_command({"xdotool", "mousemove", std::to_string(at.x + at.width / 2), std::to_string(at.y + at.height / 2),
               "click", "1"});
  return wait_until(limit, [&] { return XCheckWindowEvent(screen_.display(), id_, ButtonPressMask, &event) == True; });
}

bool PlainWindow::key_lands(std::chrono::milliseconds limit) {
  Display* display = screen_.display();
  XEvent event;
  while (XCheckWindowEvent(display, id_, KeyPressMask, &event)) {
  }
  // Sets the focus directly, since the fake key goes to whichever window holds it. The release
  // follows the press so that the key is not left held down.
  XSetInputFocus(display, id_, RevertToParent, CurrentTime);
  const KeyCode key = XKeysymToKeycode(display, XK_a);
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  XSync(display, False);
  return wait_until(limit, [&] { return XCheckWindowEvent(display, id_, KeyPressMask, &event) == True; });
}

void press_close_button(Screen& screen, const ScreenWindow& window) {
  Display* display = screen.display();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window.id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // This is the message a window manager sends when the close button is pressed. The program
  // decides what to do with it, so the window may stay, and nothing here waits for it.
  XSendEvent(display, window.id, False, NoEventMask, &event);
  XFlush(display);
}

void click_tray_item(pid_t pid, const std::string& label) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) throw Failure(std::string("no session bus: ") + (error ? error->message : ""));
  // Waits at most 2 seconds and returns null for any failure, with the reason dropped. A reply
  // belongs to the caller, who must unref it.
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
    // Only unique names, which begin with a colon, are asked about. Well-known names lead to the
    // same connections and would list them again.
    if (name[0] != ':') continue;
    GVariant* owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", g_variant_new("(s)", name));
    // A connection may have closed since the list was made, so a missing answer is passed over.
    if (!owner) continue;
    guint32 owner_pid = 0;
    g_variant_get(owner, "(u)", &owner_pid);
    g_variant_unref(owner);
    // The name only points into the list, so it is copied before the list is released.
    if (owner_pid == static_cast<guint32>(pid)) candidates.emplace_back(name);
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);

  const char* menu_path = "/org/ayatana/NotificationItem/main/Menu";
  const char* menu_interface = "com.canonical.dbusmenu";
  // One process may hold several connections. Those that do not answer at the menu path are
  // skipped, and the first that does decides the result.
  for (const std::string& candidate : candidates) {
    const gchar* properties[] = {"label", nullptr};
    // Asks for the tree below the root item 0 to any depth, with only the label of each item.
    GVariant* layout = call(candidate.c_str(), menu_path, menu_interface, "GetLayout",
                            g_variant_new("(ii^as)", 0, -1, properties));
    if (!layout) continue;
    std::optional<gint32> item;
    // The reply holds a revision and then the root item, which is made of an id, its properties
    // and its children. Only direct children are searched, so an entry in a submenu is not found.
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children) && !item; ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* entry = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = nullptr;
      GVariant* below = nullptr;
      // The @ forms hand out new references, which are released below. The label points into the
      // properties, so it must be compared before they go.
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

}  // namespace quor::smoke

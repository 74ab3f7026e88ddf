#pragma once
// What the GUI smoke tests of the real program share: the program started on a fresh
// data folder with its output read line by line, the game log grown line by line,
// programs run beside it (window manager, compositor), the X server as a user sees it,
// and a plain window of the test's own that counts the clicks it receives.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

typedef struct _XDisplay Display;

namespace quor::smoke {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void expect(bool condition, const std::string& message);
// Polls `done` every 100 ms until it holds or `limit` passes.
bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& done);
// Runs a program to its end; answers its exit status (-1 when it cannot start).
int run_command(const std::vector<std::string>& command);
std::vector<std::string> read_lines(const fs::path& path);
// The test's environment without the user's own folders and choices, with `home` as
// the home and data folder and `log` as the game log.
std::vector<std::string> program_environment(const fs::path& home, const fs::path& log);

// What a stream of the program says, line by line, copied to a file as it comes.
class LineCollector {
 public:
  LineCollector(int fd, const fs::path& copy);
  size_t count() const;
  // The first line from `from` on that starts with `prefix` and holds `text`.
  std::optional<std::string> find(size_t from, std::string_view prefix, std::string_view text) const;
  // How many lines from `from` on start with `prefix` and hold `text`.
  size_t count_of(size_t from, std::string_view prefix, std::string_view text) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The program under test, its standard output and error read as they come; killed when
// the test ends before it.
class Program {
 public:
  Program(const std::string& binary, const std::vector<std::string>& environment, const fs::path& out_dir,
          const std::string& run_name);
  ~Program();
  pid_t pid() const { return pid_; }
  const LineCollector& out() const { return *out_; }
  const LineCollector& err() const { return *err_; }
  bool running();
  // The exit status once the program has ended within `limit`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = 0;
  int status_ = 0;
  bool exited_ = false;
  std::unique_ptr<LineCollector> out_, err_;
};

// Appends lines to the game log one at a time, as the game writes it.
class LogFeeder {
 public:
  explicit LogFeeder(const fs::path& log);
  ~LogFeeder();
  void feed(const std::vector<std::string>& lines, size_t from, size_t to, std::chrono::milliseconds pause);

 private:
  int fd_;
};

class Screen;

// Programs that run beside the one under test, ended when the test ends.
class Companions {
 public:
  ~Companions();
  void start(const std::vector<std::string>& command, const fs::path& output);
  // openbox, once it manages the screen (within 10 s, else a failure).
  void start_window_manager(Screen& screen, const fs::path& output);
  // xcompmgr, once it composites the screen (within 10 s, else a failure).
  void start_compositor(Screen& screen, const fs::path& output);
  // Ends the program started last.
  void stop_last();

 private:
  std::vector<pid_t> pids_;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct ScreenWindow {
  unsigned long id = 0;  // the X window
  std::string title;
  bool viewable = false;
  Rect place;  // in root coordinates
};

// One window's own pixels, colours multiplied by their alpha (as a 32-bit window holds
// them), without what lies below it.
struct Pixels {
  Rect place;
  std::vector<unsigned> rgba;  // 0xRRGGBBAA, row by row
  unsigned at(int x, int y) const;  // root coordinates; 0 outside
  // The pixels of `part` within `tolerance` of the colour on each channel (alpha aside).
  int count_near(const Rect& part, unsigned rgb, int tolerance) const;
  // The box of the rows that hold at least `per_row` of those pixels and of the columns
  // that hold a third as many there: a filled area, without the stray pixels of that
  // colour that smoothed edges elsewhere make. None when there is no such area.
  std::optional<Rect> area_near(const Rect& part, unsigned rgb, int tolerance, int per_row) const;
  // The pixels of `part` that are not fully clear.
  int count_drawn(const Rect& part) const;
};

// What a screenshot shows of one part of the screen.
struct RegionSeen {
  size_t colours = 0;      // how many colours it holds
  uint64_t picture = 0;    // a hash of its pixels, to tell a changing picture from a still one
  int painted_rows = 0;    // from its top down to its lowest pixel that is not the black desktop
};

// The X server as a user sees it.
class Screen {
 public:
  Screen();
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  Display* display() const { return display_; }
  unsigned long root() const { return root_; }
  // The program's window whose role is `role` (its window label), as a child of the
  // root or the client inside a window manager's frame.
  std::optional<ScreenWindow> window(std::string_view role);
  Pixels pixels(const ScreenWindow& window);
  // Saves the screen as a compositing desktop shows it, as a PNG, and answers what
  // `region` of it holds. The program's windows are see-through (32-bit, with alpha);
  // Xvfb runs no compositor and would draw their clear parts black, so a full-screen
  // badge layer would hide everything below it. The picture is put together here
  // instead: each window on screen, bottom to top, over a black desktop, blended by its
  // own alpha.
  RegionSeen save_screenshot(const fs::path& png, const Rect& region);
  // What one window shows by itself, over a black desktop: cheaper than a screenshot.
  RegionSeen window_picture(const ScreenWindow& window);
  // How many rectangles make the window's input region (0: the pointer passes through).
  int input_rectangles(const ScreenWindow& window);
  // Whether no window holds the keyboard: a grab of the test's own gets it (and lets go).
  bool keyboard_free();
  // Whether the keyboard's focus is on `window` or on a window inside it.
  bool has_focus(const ScreenWindow& window);
  bool window_manager_runs();
  bool compositor_runs();
  void set_root_colour(unsigned long rgb);
  // Holds the system-tray selection for as long as the screen is open, as a desktop's
  // tray does: a program started afterwards counts on its tray icon as the way back
  // and leaves its companion window closed. It embeds no icon.
  void stand_in_for_a_tray_host();

 private:
  std::vector<unsigned long> children_of(unsigned long parent);
  std::string text_property(unsigned long window, const char* property, unsigned long type);
  Display* display_;
  unsigned long root_;
};

// A plain window of the test's own, light grey, that counts the clicks and key presses
// it receives.
class PlainWindow {
 public:
  PlainWindow(Screen& screen, Rect place);
  ~PlainWindow();
  void map_again();
  bool viewable();
  Rect place();
  // Clicks with the real pointer (xdotool) at the window's centre; answers whether the
  // click reached the window within `limit`.
  bool click_lands(std::chrono::milliseconds limit);
  // Gives the window the keyboard focus and presses and releases a key with XTest, as
  // a keyboard does; answers whether the press reached the window within `limit` (a
  // grab elsewhere takes it).
  bool key_lands(std::chrono::milliseconds limit);

 private:
  Screen& screen_;
  unsigned long id_ = 0;
};

// A stand-in for the game's window as Wine makes it: class "mtga.exe", title "MTGA",
// without a frame, at `place` (the whole screen, as the game runs full screen).
class GameStandIn {
 public:
  GameStandIn(Screen& screen, Rect place);
  ~GameStandIn();
  GameStandIn(const GameStandIn&) = delete;
  GameStandIn& operator=(const GameStandIn&) = delete;
  void minimise();  // as its minimise button does (WM_CHANGE_STATE)
  void restore();
  void close();
  bool viewable();

 private:
  Screen& screen_;
  unsigned long id_ = 0;
};

// Moves the real pointer with the X server's test extension, as a mouse does.
void move_pointer(Screen& screen, int x, int y);

// Asks `window` to close as its title bar's close button does (WM_DELETE_WINDOW).
void press_close_button(Screen& screen, const ScreenWindow& window);

// The tray menu the program exports on the session bus: clicks the item with `label`.
void click_tray_item(pid_t pid, const std::string& label);

}  // namespace quor::smoke

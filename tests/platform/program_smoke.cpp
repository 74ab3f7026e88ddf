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
#include <X11/Xlib.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "program_harness.h"
#include "web_processes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
// By name: Xlib has a Screen of its own.
using quor::smoke::Clock;
using quor::smoke::Companions;
using quor::smoke::Failure;
using quor::smoke::LogFeeder;
using quor::smoke::PlainWindow;
using quor::smoke::Program;
using quor::smoke::Rect;
using quor::smoke::RegionSeen;
using quor::smoke::Screen;
using quor::smoke::ScreenWindow;
using quor::smoke::click_tray_item;
using quor::smoke::expect;
using quor::smoke::program_environment;
using quor::smoke::read_lines;
using quor::smoke::run_command;
using quor::smoke::wait_until;

// The desktop the program runs on: a window manager and a compositing manager, each
// optional, started by the test on the virtual screen.
struct DesktopSetup {
  std::string name = "none";
  bool window_manager = false;
  bool compositor = false;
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
  screen.stand_in_for_a_tray_host();  // a desktop with a tray: the companion stays closed
  const auto started = Clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(Clock::now() - started).count();
  };
  auto step = [&](const std::string& text) {
    std::fprintf(stderr, "[program smoke %s %5.1fs] %s\n", setup.name.c_str(), seconds(), text.c_str());
  };

  // The desktop: a grey root, the window manager and the compositor of the set-up, and
  // a plain window of the test's own where the badge layer will lie over it.
  screen.set_root_colour(0x707070);
  Companions companions;
  if (setup.window_manager) {
    companions.start_window_manager(screen, out_dir / "openbox.log");
  }
  if (setup.compositor) {
    companions.start_compositor(screen, out_dir / "xcompmgr.log");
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
  // Painted once the screen shows its light grey (0xc8c8c8) inside its borders.
  const Rect painted = target.place();
  const auto target_painted = [&] {
    const Rect inside{painted.x + 10, painted.y + 10, painted.width - 20, painted.height - 20};
    return std::abs(root_brightness(out_dir / "root_before.png", inside) - 0xc8) < 4;
  };
  expect(wait_until(15s, target_painted), "the test's own window was not painted on the screen");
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

  auto program = std::make_unique<Program>(quor, program_environment(home, log), out_dir, "program_smoke");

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
  expect(target.click_lands(3s), "a click on the window below the badge layer did not reach it");
  step("a click under the badge layer reached the window below");

  // Where no compositor ran, one that starts now brings the badge layer on screen, and
  // the layer goes again when it stops.
  if (setup.window_manager && !setup.compositor) {
    companions.start({"xcompmgr"}, out_dir / "xcompmgr_later.log");
    expect(wait_until(10s, [&] { auto shown = screen.window("draft-badges"); return shown && shown->viewable; }),
           "the badge layer did not come on screen when a compositor started");
    expect(target.click_lands(3s), "with the late compositor a click under the badge layer did not reach the window below");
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
  expect(target.click_lands(3s), "after the cycles a click under the badge layer did not reach the window below");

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
  // Clicked once the tray's menu is exported.
  expect(wait_until(15s,
                    [&] {
                      try {
                        click_tray_item(program->pid(), "Show Overlay");
                        return true;
                      } catch (const Failure&) {
                        return false;
                      }
                    }),
         "after a restart the tray's Show Overlay could not be clicked");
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
  screen.stand_in_for_a_tray_host();  // a desktop with a tray: the companion stays closed
  const auto started = Clock::now();
  Program program(quor, program_environment(home, log), out_dir, "program_smoke");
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
// on screen and drawn (`colours` colours at least) and its picture has settled: the
// same picture seen again and again (kSettledSightings times) while the window keeps
// its place. On a busy machine a screenshot can catch a repaint half done now and then,
// so the sightings need not follow each other; a page that keeps changing (a layer that
// lays each repaint over the frames before it darkens at each one) never shows the same
// picture twice and still never settles. `part` picks the part from the window's place.
constexpr int kSettledSightings = 4;

RootPart settled_root_part(Screen& screen, const fs::path& png, std::string_view role, size_t colours_drawn,
                           const std::function<Rect(const Rect&)>& part) {
  RootPart last;
  struct Sightings {
    int count = 0;
    Clock::time_point first;
  };
  std::map<size_t, Sightings> sightings;  // by a hash of the picture
  std::optional<Rect> place;
  const bool settled = wait_until(90s, [&] {
    std::optional<ScreenWindow> window = screen.window(role);
    if (!window || !window->viewable) {
      sightings.clear();
      return false;
    }
    RootPart now = root_part(png, part(window->place));
    std::unordered_set<unsigned> colours;
    for (size_t i = 0; i + 2 < now.rgb.size(); i += 3) colours.insert(now.rgb[i] << 16 | now.rgb[i + 1] << 8 | now.rgb[i + 2]);
    const bool drawn = colours.size() >= colours_drawn;
    const bool moved = !place || place->x != now.place.x || place->y != now.place.y ||
                       place->width != now.place.width || place->height != now.place.height;
    if (moved) sightings.clear(), place = now.place;
    last = std::move(now);
    if (!drawn) return false;
    const size_t picture = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(last.rgb.data()), last.rgb.size()));
    Sightings& seen = sightings[picture];
    if (seen.count++ == 0) seen.first = Clock::now();
    // Seen often enough, over at least the time a still page is asked to hold still.
    return seen.count >= kSettledSightings && Clock::now() - seen.first >= kStillFor;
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
// clearly from the band's most common colour across a line's width, not only a card's
// colour band, a badge's edge or a bar), the brightest pixel against that commonest
// colour (with the band's top row). Light text on a dark panel: a panel the desktop shows
// through turns light over a white desktop, and the contrast falls.
std::pair<double, int> lowest_text_contrast(const RootPart& over, const RootPart& over_black) {
  constexpr int kBand = 12;
  // Text, even the lower half of one short line, stands out across more columns than the
  // panel's decorations do (a 3 px colour band, a 30 px badge's lower edge).
  constexpr int kTextColumns = 48;
  std::pair<double, int> lowest{21, 0};  // the contrast, and the band's top row
  auto pixel_at = [](const RootPart& part, int x, int y) {
    return &part.rgb[(static_cast<size_t>(y) * part.place.width + x) * 3];
  };
  auto commonest = [&](const RootPart& part, int top, int bottom) {
    std::map<unsigned, int> counts;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < part.place.width; ++x) {
        const guchar* pixel = pixel_at(part, x, y);
        ++counts[pixel[0] << 16 | pixel[1] << 8 | pixel[2]];
      }
    }
    unsigned common = 0;
    int most = -1;
    for (auto [colour, count] : counts) {
      if (count > most) most = count, common = colour;
    }
    const guchar back[] = {guchar(common >> 16), guchar(common >> 8), guchar(common)};
    return luminance(back);
  };
  auto band_contrast = [&](const RootPart& part, int top, int bottom) {
    double brightest = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < part.place.width; ++x) brightest = std::max(brightest, luminance(pixel_at(part, x, y)));
    }
    return (brightest + 0.05) / (commonest(part, top, bottom) + 0.05);
  };
  auto holds_text = [&](const RootPart& part, int top, int bottom) {
    const double back = commonest(part, top, bottom);
    int columns = 0;
    for (int x = 0; x < part.place.width; ++x) {
      for (int y = top; y < bottom; ++y) {
        if ((luminance(pixel_at(part, x, y)) + 0.05) / (back + 0.05) >= 3) {
          ++columns;
          break;
        }
      }
    }
    return columns >= kTextColumns;
  };
  for (int top = 0; top + kBand <= std::min(over.place.height, over_black.place.height); top += kBand) {
    if (!holds_text(over_black, top, top + kBand)) continue;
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
  screen.stand_in_for_a_tray_host();  // a desktop with a tray: the companion stays closed
  screen.set_root_colour(0x707070);
  Companions companions;
  companions.start_window_manager(screen, out_dir / "frames_openbox.log");
  companions.start_compositor(screen, out_dir / "frames_xcompmgr.log");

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
      screen.set_root_colour(colour);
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
  screen.stand_in_for_a_tray_host();  // a desktop with a tray: the companion stays closed
  Companions companions;
  companions.start_window_manager(screen, out_dir / "badges_openbox.log");
  companions.start_compositor(screen, out_dir / "badges_xcompmgr.log");

  // The overlay out of the way, right of the badges' columns, and whole on the 1280-pixel
  // screen once the draft widens it to its detail (410): at x 1020 it reached past the
  // edge, and the click on its ✣ landed off screen whenever the window manager left it there.
  const fs::path data_dir = home / "AppData/Roaming/Quor";
  fs::create_directories(data_dir);
  std::ofstream(data_dir / "overlay-layout.json") << R"({"x":850,"y":150,"width":240,"height":680})";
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

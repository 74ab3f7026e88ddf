// GUI smoke tests of the real program's badge calibration and of its pages coming back
// after their web process ends, run under Xvfb on a private session bus in a network
// namespace of its own (see run_calibration_smoke.cmake):
//
//   quor_calibration_smoke --part=calibration|web-process <quor> <folder of recorded logs> <out>
//
// calibration (openbox with xcompmgr): during a draft, the overlay's ✣ (reached with
// the keyboard) starts the calibration three times; each time the badge layer takes
// the pointer and the keys over the whole screen (a window below gets no click), a
// handle is dragged with the real pointer, and the calibration ends with "Save
// alignment", "Cancel" and Escape in turn. After each end the layer lets every click
// through again and shows no handles or badges; the next calibration starts from the
// grid that was saved; and while one runs, its badges follow the pack as picks go by.
//
// calibration-left-open (openbox with xcompmgr): a calibration left open when the draft
// ends is over: the next draft's layer lets a click and the keys through. A calibration
// open when the web process ends lets go of the keyboard and the pointer.
//
// calibration-no-compositor (openbox alone): the badge layer cannot be shown, so ✣
// starts nothing, says why, and nothing takes the keyboard; nor does the layer once a
// compositing manager starts later.
//
// calibration-from-another-window (openbox with xcompmgr): the program's own set-up,
// run in this process, refuses a calibration that another window than the overlay asks
// for through the bridge (see calibration_bridge_smoke.cpp).
//
// companion-without-tray (openbox alone, no tray host): the companion window is on
// screen whenever the overlay is not, also when the overlay leaves by itself, and its
// close button keeps it then.
//
// badges-over-game (openbox with xcompmgr): with a stand-in for the game's window (class
// "mtga.exe", title "MTGA", covering the screen as the game does), the badges of a live
// draft stand at the places a calibration saved while the stand-in is on screen, the
// detail box opens under the pointer moved onto a badge with XTest, nothing takes the
// pointer, and the layer clears when the stand-in is minimised or closed.
//
// web-process: the pages' shared web process is killed three times within a minute;
// each time every page is loaded again (the program says so once per end) and the
// overlay is drawn again; while the second and third reloads wait, the overlay shows an
// opaque panel with the notice.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>
#include <unordered_set>

#include "calibration_bridge_smoke.h"
#include "program_harness.h"
#include "web_processes.h"

namespace {

using namespace quor::smoke;
using namespace std::chrono_literals;

constexpr Rect kScreen{0, 0, 1280, 1024};
constexpr size_t kFirstPack = 2;   // lines of the recorded draft up to the first pack (14 cards)
constexpr size_t kThirdPack = 8;   // up to the third pack (12 cards)

// The badge grid in screen pixels: the default column centres and row lines.
int column_x(double percent) { return static_cast<int>(percent / 100 * kScreen.width + 0.5); }
int row_y(double percent) { return static_cast<int>(percent / 100 * kScreen.height + 0.5); }
constexpr double kColumns[] = {19.0, 29.0, 39.0, 49.0, 59.0};
constexpr double kRows[] = {40.5, 65.5, 90.0};

// Colours of the calibration layer as a see-through window holds them (multiplied by
// their alpha): the border of a handle, the fill of "Save alignment" over the panel and
// of "Cancel" over the panel.
constexpr unsigned kHandleBorder = 0xe5ca95;
constexpr unsigned kSaveFill = 0x4d3224;
constexpr unsigned kCancelFill = 0x22252c;
constexpr Rect kPanelArea{470, 10, 340, 260};

// Keeps what a window showed, as a PPM over black, for a person to look at.
void save_picture(const Pixels& pixels, const fs::path& ppm) {
  std::ofstream out(ppm, std::ios::binary);
  out << "P6\n" << pixels.place.width << " " << pixels.place.height << "\n255\n";
  for (unsigned pixel : pixels.rgba) {
    const char rgb[] = {static_cast<char>(pixel >> 24), static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8)};
    out.write(rgb, 3);
  }
}

size_t colours_of(const Pixels& pixels) {
  std::unordered_set<unsigned> colours(pixels.rgba.begin(), pixels.rgba.end());
  return colours.size();
}

struct Run {
  Screen screen;
  Companions companions;
  std::unique_ptr<Program> program;
  std::unique_ptr<LogFeeder> feeder;
  std::vector<std::string> join, draft;
  fs::path out_dir;
  // A desktop with a tray host: the companion stays closed and the screen is the
  // overlay's and the badge layer's.
  bool tray_host = true;
  Clock::time_point started = Clock::now();

  void step(const std::string& text) const {
    std::fprintf(stderr, "[calibration smoke %5.1fs] %s\n",
                 std::chrono::duration<double>(Clock::now() - started).count(), text.c_str());
  }

  // openbox and (unless told otherwise) xcompmgr on a grey root; the program on a fresh
  // data folder and log.
  void start(const std::string& quor, const fs::path& logs, const fs::path& home, const std::string& name,
             bool compositor = true) {
    screen.set_root_colour(0x707070);
    if (tray_host) screen.stand_in_for_a_tray_host();
    companions.start_window_manager(screen, out_dir / (name + "_openbox.log"));
    if (compositor) start_compositor(name);
    join = read_lines(logs / "dsk-event-join.log");
    draft = read_lines(logs / "premier-draft.log");
    const fs::path log = home / "Player.log";
    std::ofstream(log).close();
    program = std::make_unique<Program>(quor, program_environment(home, log), out_dir, name);
    expect(wait_until(30s, [&] { return program->err().find(0, "[vis]", "").has_value(); }),
           "the visibility loop wrote no [vis] line");
    feeder = std::make_unique<LogFeeder>(log);
    feeder->feed(join, 0, join.size(), 20ms);
    feeder->feed(draft, 0, kFirstPack, 20ms);
  }

  void start_compositor(const std::string& name) {
    companions.start_compositor(screen, out_dir / (name + "_xcompmgr.log"));
  }

  bool keyboard_free() { return screen.keyboard_free(); }

  // The badge layer's page asks where the game's window is twice a second, and only
  // while it shows a draft and no calibration: once it has asked `polls` times since
  // line `from` of the program's output, it has drawn what it holds and the program's
  // main loop has handled what came before (a window's map among it).
  bool badge_layer_polled(size_t from, size_t polls) {
    return wait_until(20s, [&] { return program->err().count_of(from, "[badges] geometry answered", "") >= polls; });
  }

  // ✣ in the overlay's header, reached as a keyboard user does: the first control after
  // the reset button. The keys go once the click has given the overlay the focus: they
  // reach its page after the click, in the order the server sent them.
  void press_calibrate() {
    const ScreenWindow main = shown("main", "the overlay");
    run_command({"xdotool", "mousemove", std::to_string(main.place.x + 30), std::to_string(main.place.y + 14),
                 "click", "1"});
    wait_until(5s, [&] { return screen.has_focus(main); });
    run_command({"xdotool", "key", "--delay", "150", "Tab", "Tab", "Return"});
  }

  ScreenWindow shown(std::string_view role, const std::string& what) {
    std::optional<ScreenWindow> window;
    expect(wait_until(30s, [&] { return (window = screen.window(role)) && window->viewable; }), what + " is not on screen");
    return *window;
  }

  void quit() {
    click_tray_item(program->pid(), "Quit");
    std::optional<int> status = program->wait_for_exit(10s);
    expect(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0, "the program did not end cleanly from the tray");
  }
};

// ---- calibration ------------------------------------------------------------------

class Calibration {
 public:
  Calibration(Run& run, PlainWindow& target) : run_(run), target_(target) {}

  void keep_picture(const std::string& name) { save_picture(layer_pixels(), run_.out_dir / (name + ".ppm")); }

  void start(const std::string& when) {
    // The page may still be busy with the pack when the keys come: asked again.
    for (int attempt = 0; attempt < 4; ++attempt) {
      run_.press_calibrate();
      if (wait_until(5s, [&] { return layer_takes_input() && save_button(); })) return;
    }
    save_picture(run_.screen.pixels(run_.shown("main", "the overlay")), run_.out_dir / "overlay.ppm");
    keep_picture("layer");
    throw Failure("the calibration did not start " + when + " (input rectangles: " + std::to_string(input()) + ")");
  }

  int input() {
    auto layer = run_.screen.window("draft-badges");
    return layer ? run_.screen.input_rectangles(*layer) : -1;
  }
  bool layer_takes_input() { return input() > 0; }

  Pixels layer_pixels() { return run_.screen.pixels(run_.shown("draft-badges", "the badge layer")); }

  std::optional<Rect> save_button() {
    const Pixels pixels = layer_pixels();
    auto box = pixels.area_near(kPanelArea, kSaveFill, 10, 20);
    if (!box || box->width < 40 || box->height < 10) return std::nullopt;
    return box;
  }

  std::optional<Rect> cancel_button(const Rect& save) {
    const Pixels pixels = layer_pixels();
    auto box = pixels.area_near({kPanelArea.x, save.y, save.x - kPanelArea.x - 2, save.height}, kCancelFill, 5, 15);
    if (!box || box->width < 25) return std::nullopt;
    return box;
  }

  // A column handle centred at x on the first row line: its border's pixels.
  bool handle_at(int x) {
    return layer_pixels().count_near({x - 19, row_y(kRows[0]) - 14, 38, 28}, kHandleBorder, 12) >= 60;
  }

  bool badge_at(double column, double row) {
    return layer_pixels().count_drawn({column_x(column) - 15, row_y(row) - 15, 30, 30}) >= 450;
  }

  void drag_first_column_to(int x) {
    const int y = row_y(kRows[0]);
    const int from = current_first_column_;
    run_command({"xdotool", "mousemove", std::to_string(from), std::to_string(y), "mousedown", "1"});
    for (int step = 1; step <= 4; ++step) {
      std::this_thread::sleep_for(100ms);
      run_command({"xdotool", "mousemove", std::to_string(from + (x - from) * step / 4), std::to_string(y)});
    }
    std::this_thread::sleep_for(100ms);
    run_command({"xdotool", "mouseup", "1"});
    if (!wait_until(10s, [&] { return handle_at(x) && !handle_at(from); })) keep_picture("after_drag");
    expect(handle_at(x) && !handle_at(from),
           "the handle C1 did not follow the drag from " + std::to_string(from) + " to " + std::to_string(x));
    current_first_column_ = x;
  }

  void click(const Rect& button) {
    run_command({"xdotool", "mousemove", std::to_string(button.x + button.width / 2),
                 std::to_string(button.y + button.height / 2), "click", "1"});
  }

  // While calibrating the layer holds the pointer over the whole screen.
  void expect_holding_the_pointer(const std::string& when) {
    expect(!target_.click_lands(1500ms), "a click went through the calibrating layer to the window below " + when);
  }

  // After an end: the layer lets every click through, and shows no handles or badges.
  void expect_ended(const std::string& how) {
    if (!wait_until(10s, [&] { return input() == 0; })) keep_picture("not_ended");
    expect(input() == 0,
           "the badge layer still takes the pointer after " + how + " (" + std::to_string(input()) + " rectangles)");
    expect(wait_until(10s, [&] { return !save_button() && !handle_at(current_first_column_) && !badge_at(kColumns[0], kRows[0]); }),
           "the calibration's panel, handles or badges stay on screen after " + how);
    expect(target_.click_lands(5s), "a click under the badge layer did not reach the window below after " + how);
  }

  void set_first_column(int x) { current_first_column_ = x; }

 private:
  Run& run_;
  PlainWindow& target_;
  int current_first_column_ = column_x(kColumns[0]);
};

void calibration_part(const std::string& quor, const fs::path& logs, const fs::path& out_dir, const fs::path& home) {
  Run run;
  run.out_dir = out_dir;
  PlainWindow target(run.screen, {900, 600, 300, 200});
  expect(wait_until(15s, [&] { target.map_again(); return target.viewable(); }), "the test's own window is not on screen");
  run.start(quor, logs, home, "calibration_smoke");
  run.shown("main", "the overlay");
  run.shown("draft-badges", "the badge layer");
  expect(wait_until(30s, [&] { return run.program->err().find(0, "[snapshot]", "activity=draft").has_value(); }),
         "the overlay's page never read the draft");
  Calibration calibration(run, target);
  expect(calibration.input() == 0, "the badge layer takes the pointer before any calibration");
  expect(target.click_lands(5s), "before any calibration a click under the badge layer did not reach the window below");
  run.step("draft on screen; the badge layer lets clicks through");

  // 1. Drag C1 and save.
  calibration.start("the first time");
  calibration.keep_picture("calibrating");
  expect(calibration.handle_at(column_x(kColumns[0])), "the handle C1 is not at the default grid's first column");
  expect(calibration.badge_at(kColumns[3], kRows[2]), "the first pack's 14th badge is not on screen");
  calibration.expect_holding_the_pointer("during the first calibration");
  const int saved_column = 160;
  calibration.drag_first_column_to(saved_column);
  auto save = calibration.save_button();
  expect(save.has_value(), "\"Save alignment\" is not on screen");
  calibration.click(*save);
  calibration.expect_ended("\"Save alignment\"");
  run.step("calibrated with a drag and \"Save alignment\"; the layer passes clicks again");

  // 2. The saved grid comes back; picks go by while calibrating; drag again and cancel.
  calibration.start("the second time");
  expect(calibration.handle_at(saved_column), "the second calibration did not start from the saved grid");
  calibration.expect_holding_the_pointer("during the second calibration");
  run.feeder->feed(run.draft, kFirstPack, kThirdPack, 20ms);
  expect(wait_until(20s, [&] { return !calibration.badge_at(kColumns[3], kRows[2]) && calibration.badge_at(kColumns[1], kRows[2]); }),
         "two picks later the badges do not follow the 12-card pack");
  run.step("two picks during the calibration: the badges follow the 12-card pack");
  calibration.drag_first_column_to(320);
  save = calibration.save_button();
  expect(save.has_value(), "\"Save alignment\" is not on screen");
  auto cancel = calibration.cancel_button(*save);
  expect(cancel.has_value(), "\"Cancel\" is not on screen");
  calibration.click(*cancel);
  calibration.set_first_column(saved_column);
  calibration.expect_ended("\"Cancel\"");
  run.step("\"Cancel\" after a drag; the layer passes clicks again");

  // 3. Cancel kept the saved grid; Escape ends the calibration too.
  calibration.start("the third time");
  expect(calibration.handle_at(saved_column) && !calibration.handle_at(320), "\"Cancel\" changed the saved grid");
  calibration.expect_holding_the_pointer("during the third calibration");
  calibration.drag_first_column_to(200);
  run_command({"xdotool", "key", "Escape"});
  calibration.set_first_column(saved_column);
  calibration.expect_ended("Escape");
  run.step("Escape after a drag; the layer passes clicks again");

  calibration.start("after Escape");
  expect(calibration.handle_at(saved_column), "Escape changed the saved grid");
  run_command({"xdotool", "key", "Escape"});
  calibration.expect_ended("a second Escape");
  run.step("the saved grid held through Cancel and Escape");
  run.quit();
}

void calibration_left_open_part(const std::string& quor, const fs::path& logs, const fs::path& out_dir,
                                const fs::path& home) {
  Run run;
  run.out_dir = out_dir;
  PlainWindow target(run.screen, {900, 600, 300, 200});
  expect(wait_until(15s, [&] { target.map_again(); return target.viewable(); }), "the test's own window is not on screen");
  run.start(quor, logs, home, "calibration_left_open_smoke");
  run.shown("draft-badges", "the badge layer");
  Calibration calibration(run, target);

  // 1. Left open while the draft ends; the next draft starts.
  calibration.start("in the first draft");
  expect(!run.keyboard_free(), "the calibrating layer does not hold the keyboard");
  expect(!target.key_lands(1500ms), "a key press went past the calibrating layer to the window below");
  const std::vector<std::string> complete = read_lines(logs / "dsk-draft-complete.log");
  run.feeder->feed(complete, 0, complete.size(), 20ms);
  expect(wait_until(20s, [&] { auto layer = run.screen.window("draft-badges"); return !layer || !layer->viewable; }),
         "the badge layer stays on screen after the draft ended");
  expect(wait_until(5s, [&] { return run.keyboard_free(); }), "the keyboard is still held after the draft ended");
  run.step("the draft ended during a calibration: the layer is gone and the keyboard free");
  run.feeder->feed(run.join, 0, run.join.size(), 20ms);
  run.feeder->feed(run.draft, 0, kFirstPack, 20ms);
  run.shown("draft-badges", "the next draft's badge layer");
  // A grab at the layer's map, or a page still calibrating, would have come by then.
  expect(run.badge_layer_polled(run.program->err().count(), 2), "the next draft's badge layer does not poll as a draft's");
  expect(calibration.input() == 0, "the next draft's badge layer takes the pointer");
  expect(run.keyboard_free(), "the next draft's badge layer holds the keyboard");
  expect(target.click_lands(5s), "in the next draft a click under the badge layer did not reach the window below");
  expect(target.key_lands(5s), "in the next draft a key press did not reach the window under the badge layer");
  expect(!calibration.save_button(), "the next draft's badge layer shows the calibration panel");
  run.step("the next draft: a click and a key press reach the window under the badge layer");

  // 2. The web process ends during a calibration.
  calibration.start("in the second draft");
  expect(!run.keyboard_free(), "the calibrating layer does not hold the keyboard");
  const size_t before = run.program->err().count();
  for (pid_t pid : quor::platform::testing::web_processes_of(run.program->pid())) ::kill(pid, SIGKILL);
  expect(wait_until(20s, [&] { return run.program->err().find(before, "[window] the pages' web process", "").has_value(); }),
         "the program did not notice the end of its web process");
  expect(wait_until(5s, [&] { return run.keyboard_free(); }), "the keyboard stays held after the web process ended");
  expect(wait_until(20s, [&] { return calibration.input() == 0; }),
         "the badge layer takes the pointer after the web process ended");
  expect(wait_until(30s, [&] { return run.program->err().find(before, "[window] the pages are loaded again", "").has_value(); }),
         "the pages did not come back");
  expect(run.keyboard_free() && calibration.input() == 0, "the reloaded badge layer takes input again");
  expect(target.click_lands(5s), "after the web process ended a click under the badge layer did not reach the window");
  expect(target.key_lands(5s),
         "after the web process ended a key press did not reach the window under the badge layer");
  run.step("the web process ended during a calibration: the keyboard and the pointer are free");
  run.quit();
}

void calibration_no_compositor_part(const std::string& quor, const fs::path& logs, const fs::path& out_dir,
                                    const fs::path& home) {
  Run run;
  run.out_dir = out_dir;
  run.start(quor, logs, home, "calibration_no_compositor_smoke", false);
  run.shown("main", "the overlay");
  expect(wait_until(30s, [&] { return run.program->err().find(0, "[snapshot]", "activity=draft").has_value(); }),
         "the overlay's page never read the draft");
  auto refused = [&] {
    return run.program->err().find(0, "[badges] calibration refused", "needs a compositing desktop").has_value();
  };
  for (int attempt = 0; attempt < 4 && !refused(); ++attempt) {
    run.press_calibrate();
    wait_until(5s, refused);
  }
  expect(refused(), "✣ without a compositing manager was not refused with its reason");
  expect(run.keyboard_free(), "the keyboard is held without a compositing manager");
  run.step("✣ on openbox alone: refused with its reason, the keyboard free");
  const size_t hidden = run.program->err().count();
  run.start_compositor("calibration_no_compositor_smoke");
  run.shown("draft-badges", "the badge layer, once the screen composites");
  PlainWindow probe(run.screen, {900, 600, 300, 200});
  expect(wait_until(15s, [&] { probe.map_again(); return probe.viewable(); }), "the test's own window is not on screen");
  // The hidden layer's page asked nothing; shown, it polls: a refused calibration that
  // came back with the layer would have taken the pointer by its second poll.
  expect(run.badge_layer_polled(hidden, 2), "the badge layer does not poll once the screen composites");
  auto layer = run.screen.window("draft-badges");
  expect(layer && run.screen.input_rectangles(*layer) == 0, "the badge layer takes the pointer once the screen composites");
  expect(run.keyboard_free(), "the badge layer holds the keyboard once the screen composites");
  run.step("a compositing manager started later: the badge layer shows and takes no input");
  run.quit();
}

// ---- badges over the game -----------------------------------------------------------

// The detail box's fill as the see-through layer holds it (multiplied by its alpha).
constexpr unsigned kDetailFill = 0x0f121a;

void badges_over_game_part(const std::string& quor, const fs::path& logs, const fs::path& out_dir,
                           const fs::path& home) {
  Run run;
  run.out_dir = out_dir;
  PlainWindow target(run.screen, {900, 600, 300, 200});
  expect(wait_until(15s, [&] { target.map_again(); return target.viewable(); }), "the test's own window is not on screen");
  run.start(quor, logs, home, "badges_over_game_smoke");
  run.shown("draft-badges", "the badge layer");
  expect(wait_until(30s, [&] { return run.program->err().find(0, "[snapshot]", "activity=draft").has_value(); }),
         "the overlay's page never read the draft");
  Calibration calibration(run, target);

  // Where the game's window is not, the layer draws nothing.
  const double default_column = kColumns[0];
  // Its third answer comes after the page drew what the first two told it.
  expect(run.badge_layer_polled(0, 3), "the badge layer does not ask where the game's window is");
  expect(!calibration.badge_at(default_column, kRows[0]), "badges are drawn without the game's window");
  run.step("a live draft without the game's window: no badges");

  // The user aligns the first column and saves.
  calibration.start("before the game's window is there");
  const int saved_column = 160;
  calibration.drag_first_column_to(saved_column);
  auto save = calibration.save_button();
  expect(save.has_value(), "\"Save alignment\" is not on screen");
  calibration.click(*save);
  calibration.expect_ended("\"Save alignment\"");
  const double saved_percent = 100.0 * saved_column / kScreen.width;
  run.step("aligned: C1 saved at " + std::to_string(saved_column) + " px");

  // The game's window comes: the badges stand at the saved places, and take no input.
  GameStandIn game(run.screen, kScreen);
  expect(wait_until(10s, [&] { return game.viewable(); }), "the stand-in for the game's window is not on screen");
  const auto badges_shown = [&] {
    return calibration.badge_at(saved_percent, kRows[0]) && calibration.badge_at(kColumns[3], kRows[2]);
  };
  if (!wait_until(10s, badges_shown)) calibration.keep_picture("no_badges_over_game");
  expect(badges_shown(), "the badges are not drawn at the saved places over the game's window");
  expect(!calibration.badge_at(default_column, kRows[0]), "a badge stands at the default place, not the saved one");
  expect(calibration.input() == 0, "the badge layer takes the pointer over the game's window");
  calibration.keep_picture("badges_over_game");
  run.step("the game's window on screen: the badges stand at the saved places, the pointer passes");

  // The pointer rests on the first badge: its detail opens; moved away, it closes.
  auto detail = [&] {
    return calibration.layer_pixels().area_near(kScreen, kDetailFill, 2, 150).has_value();
  };
  expect(!detail(), "the detail box is open before the pointer came near a badge");
  move_pointer(run.screen, saved_column, row_y(kRows[0]));
  if (!wait_until(10s, detail)) calibration.keep_picture("no_detail");
  expect(detail(), "the detail box did not open under the pointer resting on a badge");
  calibration.keep_picture("detail_over_game");
  move_pointer(run.screen, kScreen.width - 40, 40);
  expect(wait_until(10s, [&] { return !detail(); }), "the detail box stays open after the pointer left the badge");
  run.step("the pointer on a badge opens its detail; away from it, the detail closes");

  // Minimised, the game's window takes the badges with it; back, they come back; closed,
  // they go for good.
  game.minimise();
  expect(wait_until(10s, [&] { return !game.viewable(); }), "the stand-in was not minimised");
  expect(wait_until(10s, [&] { return !calibration.badge_at(saved_percent, kRows[0]); }),
         "the badges stay while the game's window is minimised");
  game.restore();
  expect(wait_until(10s, badges_shown), "the badges did not come back with the game's window");
  game.close();
  expect(wait_until(10s, [&] { return !calibration.badge_at(saved_percent, kRows[0]); }),
         "the badges stay after the game's window closed");
  expect(calibration.input() == 0, "the badge layer takes the pointer after the game's window closed");
  run.step("minimised, restored and closed: the badges follow the game's window");
  run.quit();
}

// ---- without a tray host -----------------------------------------------------------

// Without a tray host the companion window is the way back to the overlay and to Quit:
// it is on screen whenever the overlay is not, however the overlay left.
void companion_without_tray_part(const std::string& quor, const fs::path& logs, const fs::path& out_dir,
                                 const fs::path& home) {
  Run run;
  run.out_dir = out_dir;
  run.tray_host = false;
  run.start(quor, logs, home, "companion_without_tray_smoke", false);
  expect(run.program->err().find(0, "[tray] no tray host", "").has_value() ||
             wait_until(10s, [&] { return run.program->err().find(0, "[tray] no tray host", "").has_value(); }),
         "the program did not notice that no tray host runs");
  auto on_screen = [&](std::string_view role) {
    auto window = run.screen.window(role);
    return window && window->viewable;
  };
  expect(wait_until(30s, [&] { return run.program->err().find(0, "[vis]", "show=true").has_value(); }),
         "the overlay was never shown for the draft");
  run.shown("main", "the overlay during the draft");
  const ScreenWindow companion = run.shown("dashboard", "the companion, opened while nothing was under way");
  press_close_button(run.screen, companion);
  expect(wait_until(10s, [&] { return !on_screen("dashboard"); }),
         "the companion's close button did not close it while the overlay is on screen");
  run.step("the draft's overlay on screen; the companion closed with its close button");

  // The game loads: nothing is under way, and the overlay leaves by itself.
  run.feeder->feed({"[UnityCrossThreadLogger]Retrieving asset manifest for 1.2.3\n"}, 0, 1, 20ms);
  expect(wait_until(10s, [&] { return !on_screen("main"); }), "the overlay stayed when nothing was under way");
  expect(wait_until(10s, [&] { return on_screen("dashboard"); }),
         "the overlay left by itself and no Quor window is on screen");
  const size_t before_close = run.program->err().count();
  press_close_button(run.screen, run.shown("dashboard", "the companion"));
  const auto kept = [&] {
    return run.program->err().find(before_close, "[window] the companion stays", "").has_value();
  };
  expect(wait_until(10s, [&] { return kept() || !on_screen("dashboard"); }) && kept(),
         "the companion's close button was not refused while the overlay is off screen");
  expect(on_screen("dashboard"), "the companion closed while the overlay is off screen");
  run.step("the overlay left by itself: the companion came back and stays");
  run.quit();
}

// ---- web process -------------------------------------------------------------------

// From the second end in a row on, the pages wait a while: the overlay then shows an
// opaque panel with the notice, neither see-through nor a blank box.
void expect_waiting_panel(Run& run, int end) {
  const std::string which = "end " + std::to_string(end) + ": ";
  expect(wait_until(10s, [&] { return run.program->err().find(0, "[window] the pages' web process", "in a row").has_value(); }),
         which + "the program did not say the web process ended again");
  // The page's panel comes at its next frame: waited for, then read once more.
  const auto opaque_share = [](const Pixels& pixels) {
    size_t opaque = 0;
    for (unsigned pixel : pixels.rgba) opaque += (pixel & 0xff) == 0xff;
    return pixels.rgba.empty() ? 0.0 : static_cast<double>(opaque) / static_cast<double>(pixels.rgba.size());
  };
  Pixels waiting;
  const auto panel_shown = [&] {
    auto main = run.screen.window("main");
    if (!main || !main->viewable) return false;
    waiting = run.screen.pixels(*main);
    return opaque_share(waiting) >= 0.9 && colours_of(waiting) > 2;
  };
  wait_until(10s, panel_shown);
  auto main = run.screen.window("main");
  expect(main && main->viewable, which + "the overlay left the screen while its page waits");
  save_picture(waiting, run.out_dir / ("overlay_waiting_" + std::to_string(end) + ".ppm"));
  expect(opaque_share(waiting) >= 0.9, which + "the overlay is see-through while its page waits (" +
                                           std::to_string(opaque_share(waiting)) + " of its pixels opaque)");
  expect(colours_of(waiting) > 2, which + "the overlay shows no notice while its page waits");
}

void web_process_part(const std::string& quor, const fs::path& logs, const fs::path& out_dir, const fs::path& home) {
  Run run;
  run.out_dir = out_dir;
  run.start(quor, logs, home, "web_process_smoke");
  constexpr size_t kDrawn = 64;  // colours of a drawn overlay page
  auto overlay_drawn = [&] {
    auto main = run.screen.window("main");
    return main && main->viewable && colours_of(run.screen.pixels(*main)) >= kDrawn;
  };
  expect(wait_until(60s, overlay_drawn), "the overlay's page was never drawn");
  run.step("the overlay is drawn");
  for (int end = 1; end <= 3; ++end) {
    const std::vector<pid_t> web = quor::platform::testing::web_processes_of(run.program->pid());
    expect(!web.empty(), "the program has no web process to end");
    const size_t before = run.program->err().count();
    for (pid_t pid : web) ::kill(pid, SIGKILL);
    const auto killed = Clock::now();
    if (end >= 2) expect_waiting_panel(run, end);
    // The third end waits 30 s before the pages load again.
    const bool back = wait_until(90s, [&] {
      return run.program->err().find(before, "[window] the pages are loaded again", "").has_value() &&
             run.program->err().find(before, "[snapshot]", "").has_value() && overlay_drawn();
    });
    expect(back, "end " + std::to_string(end) + ": the pages did not all come back");
    const size_t said = run.program->err().count_of(before, "[window] the pages' web process", "");
    expect(said == 1, "end " + std::to_string(end) + ": the program said " + std::to_string(said) +
                          " times that the web process ended, not once");
    expect(!run.program->err().find(before, "[window]", "not loading it again").has_value(),
           "end " + std::to_string(end) + ": a page was given up");
    const std::vector<pid_t> now = quor::platform::testing::web_processes_of(run.program->pid());
    expect(!now.empty() && now != web, "end " + std::to_string(end) + ": no new web process runs");
    run.step("end " + std::to_string(end) + ": every page back after " +
             std::to_string(std::chrono::duration<double>(Clock::now() - killed).count()) + " s: " +
             *run.program->err().find(before, "[window] the pages' web process", ""));
  }
  expect(run.program->running(), "the program ended");
  run.quit();
}

}  // namespace

int main(int argc, char** argv) {
  std::string part;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--part=")) part = std::string(arg.substr(7));
    else positional.emplace_back(arg);
  }
  const std::map<std::string, void (*)(const std::string&, const fs::path&, const fs::path&, const fs::path&)> parts = {
      {"calibration", calibration_part},
      {"calibration-left-open", calibration_left_open_part},
      {"calibration-no-compositor", calibration_no_compositor_part},
      {"calibration-from-another-window", calibration_from_another_window_part},
      {"companion-without-tray", companion_without_tray_part},
      {"badges-over-game", badges_over_game_part},
      {"web-process", web_process_part}};
  if (positional.size() != 3 || !parts.contains(part)) {
    std::fprintf(stderr,
                 "usage: %s --part=calibration|calibration-left-open|calibration-no-compositor|"
                 "calibration-from-another-window|companion-without-tray|badges-over-game|"
                 "web-process <quor> "
                 "<folder of recorded logs> <out>\n",
                 argv[0]);
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "quor-calibration-smoke-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path home = pattern;
  int code = 0;
  try {
    fs::create_directories(positional[2]);
    parts.at(part)(positional[0], positional[1], positional[2], home);
    std::fprintf(stderr, "[calibration smoke %s] ok\n", part.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[calibration smoke %s] FAILED: %s (the program's standard error is in %s)\n", part.c_str(),
                 error.what(), positional[2].c_str());
    code = 1;
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return code;
}

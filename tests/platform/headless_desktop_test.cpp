/*
 * Checks HeadlessDesktop through its public calls, with no real screen. A test builds its own
 * desktop and usually creates a window first, then acts either as the program (create, show, move,
 * resize, dispatch) or as a person, through the calls that start with user_. Results are tested as
 * booleans for success and dereferenced for their value, and some refusals are also checked for
 * their error text. Moves and resizes made by code, and work posted from another thread, wait in
 * the desktop until drain() runs them, so those tests look both before and after it.
 */
#include "platform/headless/headless_desktop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace quor::platform {
namespace {

// These options are accepted as they stand, so a test that expects a refusal changes one field and
// knows that field is the cause.
WindowOptions window(std::string label, LogicalSize size = {240, 680}) {
  WindowOptions options;
  options.label = std::move(label);
  options.page = "index.html";
  options.size = size;
  options.decorations = false;
  return options;
}

// Two monitors side by side: a plain one and a high-density one at 1.5.
std::vector<Monitor> two_monitors() {
  // The right monitor begins at x 1920, where the left one ends, and reaches x 4799. A window at
  // physical x 2000 is therefore on it and gets the factor 1.5.
  return {{"left", {0, 0}, {1920, 1080}, 1.0}, {"right", {1920, 0}, {2880, 1620}, 1.5}};
}

TEST(HeadlessDesktop, RefusesBadWindowCalls) {
  HeadlessDesktop desktop;
  ASSERT_TRUE(desktop.create_window(window("main")));
  EXPECT_FALSE(desktop.create_window(window("main"))) << "labels are unique";
  WindowOptions outside = window("web");
  outside.page = "https://example.com/";
  EXPECT_FALSE(desktop.create_window(outside)) << "windows open application pages only";
  EXPECT_FALSE(desktop.show("nope"));
  EXPECT_FALSE(desktop.inner_size("nope"));
  // The window exists, so the refusal comes from the number: neither NAN nor INFINITY can become a
  // whole pixel.
  EXPECT_FALSE(desktop.set_inner_size("main", {NAN, 10}));
  EXPECT_FALSE(desktop.set_outer_position("main", {INFINITY, 0}));

  // The thread is joined before the status is read, so the plain variable needs no lock. The label
  // is valid, and the error text pins the refusal on the calling thread.
  Status from_other_thread;
  std::thread([&] { from_other_thread = desktop.show("main"); }).join();
  ASSERT_FALSE(from_other_thread);
  EXPECT_NE(from_other_thread.error().find("main thread"), std::string::npos);
}

TEST(HeadlessDesktop, ConvertsLogicalRequestsWithTheWindowsScaleFactor) {
  HeadlessDesktop desktop;
  desktop.set_monitors(two_monitors());
  ASSERT_TRUE(desktop.create_window(window("main")));
  // The move comes first because the factor belongs to the monitor the window is on. The position
  // is physical, so no factor is needed to find that monitor.
  ASSERT_TRUE(desktop.set_outer_position("main", {2000, 100, Unit::physical}));
  EXPECT_EQ(*desktop.scale_factor("main"), 1.5);

  ASSERT_TRUE(desktop.set_inner_size("main", {240, 680, Unit::logical}));
  EXPECT_EQ(*desktop.inner_size("main"), (PhysicalSize{360, 1020}));
  ASSERT_TRUE(desktop.set_inner_size("main", {241, 38, Unit::logical}));
  EXPECT_EQ(*desktop.inner_size("main"), (PhysicalSize{362, 57})) << "361.5 rounds away from zero";
  // 1301 * 1.5 is 1951.5, which rounds to 1952, and 80 * 1.5 is 120. That point is still on the
  // right monitor, as the next check needs.
  ASSERT_TRUE(desktop.set_outer_position("main", {1301, 80, Unit::logical}));
  EXPECT_EQ(*desktop.outer_position("main"), (PhysicalPosition{1952, 120}));

  auto monitor = desktop.current_monitor("main");
  // There are two layers to test: the outer one says whether the call worked, the inner one
  // whether a monitor was found. Off every monitor the call still works and only the inner one is
  // empty.
  ASSERT_TRUE(monitor && *monitor);
  EXPECT_EQ((*monitor)->name, "right");
  ASSERT_TRUE(desktop.set_outer_position("main", {-9000, -9000, Unit::physical}));
  EXPECT_FALSE(*desktop.current_monitor("main")) << "off every monitor";
}

TEST(HeadlessDesktop, ReportsProgrammaticMovesAndResizesAfterTheCall) {
  HeadlessDesktop desktop;
  ASSERT_TRUE(desktop.create_window(window("main")));
  std::vector<WindowEvent::Kind> seen;
  ASSERT_TRUE(desktop.on_window_event("main", [&](WindowEvent& e) { seen.push_back(e.kind); }));
  ASSERT_TRUE(desktop.set_inner_size("main", {300, 700}));
  ASSERT_TRUE(desktop.set_outer_position("main", {24, 80}));
  ASSERT_TRUE(desktop.set_outer_position("main", {24, 80}));  // unchanged: no event
  EXPECT_TRUE(seen.empty());
  desktop.drain();
  // Three calls leave two events, in the order the calls were made.
  EXPECT_EQ(seen, (std::vector{WindowEvent::Kind::resized, WindowEvent::Kind::moved}));
}

TEST(HeadlessDesktop, CloseRequestDestroysUnlessPrevented) {
  HeadlessDesktop desktop;
  ASSERT_TRUE(desktop.create_window(window("dashboard")));
  ASSERT_TRUE(desktop.create_window(window("main")));
  ASSERT_TRUE(desktop.on_window_event("dashboard", [&](WindowEvent& e) {
    // A handler receives moves and resizes too, so it must look at the kind before it refuses a
    // close.
    if (e.kind == WindowEvent::Kind::close_requested) {
      e.prevent_close();
      (void)desktop.hide("dashboard");
    }
  }));
  // No drain() is needed here: the handler has run and its answer has been applied when the call
  // returns.
  desktop.user_closes("dashboard");
  ASSERT_TRUE(desktop.has_window("dashboard"));
  EXPECT_FALSE(*desktop.is_visible("dashboard"));

  desktop.user_closes("main");
  EXPECT_FALSE(desktop.has_window("main"));
  EXPECT_EQ(desktop.window_labels(), std::vector<std::string>{"dashboard"});
}

TEST(HeadlessDesktop, ResizingByHandStopsAtTheMinimumButCodeMayGoBelow) {
  HeadlessDesktop desktop;
  WindowOptions options = window("main");
  options.min_size = LogicalSize{230, 300};
  ASSERT_TRUE(desktop.create_window(options));
  desktop.user_resizes("main", {100, 100});
  // Both sides are held separately: width 100 becomes 230 and height 100 becomes 300. No monitors
  // were set, and logical and physical numbers agree here.
  EXPECT_EQ(*desktop.inner_size("main"), (PhysicalSize{230, 300}));
  ASSERT_TRUE(desktop.set_inner_size("main", {240, 38}));
  EXPECT_EQ(*desktop.inner_size("main"), (PhysicalSize{240, 38}));
}

TEST(HeadlessDesktop, ShowNeverTakesTheFocus) {
  HeadlessDesktop desktop;
  WindowOptions options = window("main");
  options.visible = false;
  ASSERT_TRUE(desktop.create_window(options));
  ASSERT_TRUE(desktop.show("main"));
  EXPECT_TRUE(desktop.state("main")->visible);
  EXPECT_FALSE(desktop.state("main")->focused);

  WindowOptions layer = window("card-preview");
  layer.focusable = false;
  ASSERT_TRUE(desktop.create_window(layer));
  EXPECT_FALSE(desktop.focus("card-preview")) << "a window that is never activated cannot be focused";
}

TEST(HeadlessDesktop, InjectedFailuresHitOnceOrAlways) {
  HeadlessDesktop desktop;
  ASSERT_TRUE(desktop.create_window(window("main")));
  desktop.fail_next(HeadlessDesktop::Operation::scale_factor, "no monitor");
  auto failed = desktop.scale_factor("main");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no monitor");
  // The second call works, so the injected failure was used up by the first.
  EXPECT_TRUE(desktop.scale_factor("main"));

  desktop.fail_always(HeadlessDesktop::Operation::eval);
  EXPECT_FALSE(desktop.eval("main", "1"));
  EXPECT_FALSE(desktop.eval("main", "2"));
  desktop.clear_failures();
  EXPECT_TRUE(desktop.eval("main", "3"));
  // The two refused scripts leave no record; only the one that ran after clear_failures() is
  // listed.
  ASSERT_EQ(desktop.scripts().size(), 1u);
  EXPECT_EQ(desktop.scripts()[0].script, "3");

  desktop.fail_next(HeadlessDesktop::Operation::create_window);
  EXPECT_FALSE(desktop.create_window(window("dashboard")));
  EXPECT_FALSE(desktop.has_window("dashboard")) << "a window the backend could not make is not listed";
}

TEST(HeadlessDesktop, DispatchRunsPostedWorkInOrderOnTheDrainingThread) {
  HeadlessDesktop desktop;
  std::vector<int> order;
  std::thread([&] {
    // The counter is captured by value, as the loop has moved on by the time the work runs.
    for (int i = 0; i < 3; ++i) desktop.dispatch([&order, i] { order.push_back(i); });
  }).join();
  // The posting thread has already ended, so an empty list shows that dispatch() only queues the
  // work.
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(desktop.drain(), 3u);
  EXPECT_EQ(order, (std::vector{0, 1, 2}));
}

TEST(HeadlessDesktop, RunEndsWithTheExitCodeFromAnyThread) {
  HeadlessDesktop desktop;
  // The exit may come before run() starts or while it is waiting, and the code must arrive either
  // way.
  std::thread worker([&] { desktop.exit(7); });
  EXPECT_EQ(desktop.run(), 7);
  worker.join();
}

TEST(HeadlessDesktop, TrayItemsReachTheHandler) {
  HeadlessDesktop desktop;
  std::vector<std::string> clicked;
  TraySpec tray{"main", "Quor", "png-bytes", {{"show", "Show Overlay"}, {"quit", "Quit"}}};
  ASSERT_TRUE(desktop.create_tray(tray, [&](std::string_view id) { clicked.emplace_back(id); }));
  // The handler is given the item's id, "quit", and not its label, "Quit".
  desktop.user_clicks_tray_item("quit");
  EXPECT_EQ(clicked, std::vector<std::string>{"quit"});
  EXPECT_FALSE(desktop.create_tray({"main", "Quor", "", {}}, {})) << "a tray icon needs a picture";
}

}  // namespace
}  // namespace quor::platform

#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/desktop.h"
#include "util/result.h"

namespace quor::platform {

struct GtkDesktopOptions {
  AssetSource assets;                // serves quor://app/<path>
  std::filesystem::path data_folder;  // the web views keep their storage in its "webview" folder
};

// The Linux desktop backend: GTK3 windows holding WebKitGTK views. Pages come
// from `assets` under quor://app (a secure, CORS-enabled scheme); local storage
// persists in the data folder; all views run their pages in one web process (a page
// whose process ended is loaded again, see WebProcessRestart); the bridge script is
// injected into each view's top frame before the page's scripts, and a view's
// messages reach the program as its own window's; views never leave the application's
// pages, and links the user follows to the web open in the system browser. GTK runs
// on its X11 backend. Call on the thread that will be the main thread; fails when no
// display can be opened.
Result<std::unique_ptr<Desktop>> make_gtk_desktop(GtkDesktopOptions options);

// Runs `quit` on the main loop when the process gets SIGINT (Ctrl+C, read from
// `interrupt_fd`, see util::take_terminal_interrupt) or SIGTERM, once: the signal is
// handled by the loop, not inside a signal handler, so `quit` may do anything the main
// thread may. A signal that comes before the loop runs is handled once it does. Main
// thread only, after make_gtk_desktop.
void quit_on_terminal_signals(int interrupt_fd, std::function<void()> quit);

// Saves the whole screen as a PNG (for the GUI smoke test). Main thread only,
// after make_gtk_desktop.
Status save_screenshot(const std::filesystem::path& png);

}  // namespace quor::platform

// The program: builds the context, the GTK desktop and the `main` window, runs set-up
// and the main loop, and ends the process with the loop's exit code. Only this file
// knows the toolkit, so that what links the application library alone (the end-to-end
// host, the tests, the fuzzers) does not load GTK and WebKitGTK at start.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/process_settings.h"
#include "app/startup.h"
#include "config/app_config.h"
#include "config/context_thread.h"
#include "config/package_install.h"
#include "platform/gtk/gtk_desktop.h"
#include "platform/process_image.h"
#include "util/app_paths.h"
#include "util/file_replace.h"
#include "util/terminal_text.h"
#include "util/terminal_interrupt.h"

namespace app = quor::app;
namespace config = quor::config;
namespace platform = quor::platform;
namespace util = quor::util;

using app::fatal;

// Quor reads no command-line arguments.
int main() {
  // Before any thread or child process exists, as the terminal's interrupt below.
  app::apply_process_settings();
  // Before any thread or child process exists, so that they all inherit it blocked.
  auto interrupt = util::take_terminal_interrupt();
  if (!interrupt) fatal("Quor cannot start: " + interrupt.error());
  config::GeneratedContext context = config::build_context_or_exit();
  const std::filesystem::path data_dir = util::app_data_dir();
  // A data folder others could write in, or one of another user, is not used at all.
  if (auto ready = util::prepare_data_folder(data_dir); !ready) fatal("Quor cannot start: " + ready.error());
  // One running copy per data folder, taken before anything in it changes.
  auto folder_lock = app::lock_data_folder(data_dir);
  if (!folder_lock) fatal("Quor cannot start: " + folder_lock.error());
  if (auto ready = app::prepare_data_subfolders(data_dir); !ready) fatal("Quor cannot start: " + ready.error());
  // Best effort: a backup that stays (another install holds it, or it cannot be
  // removed) is removed on a later start.
  if (auto removed = config::remove_install_backup(platform::startup_executable()); !removed) {
    util::print_terminal_line("[update] " + removed.error() + "; the previous program's backup stays for now");
  }
  auto made = platform::make_gtk_desktop({config::asset_source(context.assets), data_dir});
  if (!made) fatal("error while running the application: " + made.error());
  platform::Desktop& desktop = **made;
  config::apply_context(context, desktop);
  // Made hidden: set-up shows the overlay once it stands at its restored place, so it
  // never appears first where the window manager would put it.
  platform::WindowOptions main_window = context.config.main_window;
  main_window.visible = false;
  if (auto created = desktop.create_window(main_window); !created) {
    fatal("error while running the application: " + created.error());
  }

  // Ctrl+C and SIGTERM end Quor the way the tray's Quit does (the uploader stops, then
  // the loop ends), handled on the main loop rather than inside a signal handler. The
  // terminal's Ctrl+C reaches none of Quor's children (see take_terminal_interrupt). On a
  // virtual screen there is no tray, so this is the way out there. Taken from here on:
  // a signal that comes during set-up is handled once the loop runs.
  static const app::App* running_app = nullptr;  // set once set-up has built it
  platform::quit_on_terminal_signals(*interrupt, [&desktop] {
    if (running_app != nullptr) running_app->quit(0);
    else desktop.exit(0);
  });

  // Where the game's log is looked for, said once on standard output.
  const std::filesystem::path log_path = util::player_log_path();
  std::error_code missing;
  if (log_path.empty()) {
    std::printf("Quor v%s: no game log found yet (Quor keeps looking).\n%s\n", context.config.version.c_str(),
                util::terminal_safe(util::log_search_hint()).c_str());
  } else {
    std::printf("Quor v%s: watching the game log at %s%s\nSet QUOR_LOG_PATH to watch another file.\n",
                context.config.version.c_str(), util::terminal_safe(log_path.native()).c_str(),
                std::filesystem::exists(log_path, missing) ? "" : " (not there yet: Quor waits for it)");
  }
  std::fflush(stdout);

  // The rest of the set-up is the loop's first task: the overlay's page, already on
  // its way, has its web process answered from the loop's first turn on, and what the
  // set-up starts (the other windows, the tray, the threads) is answered as it comes.
  // The page's first call comes long after this task (its web process takes far longer
  // to start), so the commands are in place before any page asks.
  app::StartupOptions options;
  options.services.data_dir = data_dir;
  options.version = context.config.version;
  std::unique_ptr<app::Shell> shell;
  desktop.dispatch([&desktop, &shell, options = std::move(options)]() mutable {
    auto made = app::setup_app(desktop, std::move(options));
    if (!made) fatal("Failed to setup app: " + made.error());
    shell = std::move(*made);
    running_app = shell->app.get();
  });

  const int code = desktop.run();
  // The watcher and the loop still run: end here, without destructors under them, once
  // the last match is written.
  if (shell) shell->engine->finish_writes();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

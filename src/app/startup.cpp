#include "app/startup.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "app/log_watcher.h"
#include "app/visibility.h"
#include "config/app_config.h"
#include "config/app_windows.h"
#include "embedded/tray_icon_png.h"
#include "platform/geometry.h"
#include "util/app_paths.h"
#include "util/damaged_file.h"
#include "util/file_read.h"
#include "util/file_replace.h"
#include "util/terminal_text.h"

namespace quor::app {
namespace {

using platform::Unit;

int32_t size_in_sum(uint32_t size) {
  return static_cast<int32_t>(std::min<uint32_t>(size, std::numeric_limits<int32_t>::max()));
}

uint32_t read_be32(std::string_view bytes, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Places `main` from its saved layout, or at the default place without one.
void restore_overlay(platform::Desktop& desktop, const std::filesystem::path& data_dir) {
  const std::string_view main = config::kMainWindow;
  std::optional<OverlayLayout> layout = load_overlay_layout(data_dir);
  auto monitors = desktop.monitors();
  if (layout && monitors && layout_on_any_monitor(*layout, *monitors)) {
    uint32_t width = layout->width;
    // A panel saved wider than its page is drawn for is brought back to that width.
    if (auto scale = desktop.scale_factor(main); scale && std::isfinite(*scale)) {
      width = std::min(width, platform::to_whole_size(*scale * 240.0));
    }
    (void)desktop.set_inner_size(main, {static_cast<double>(width), static_cast<double>(layout->height), Unit::physical});
    (void)desktop.set_outer_position(main, {static_cast<double>(layout->x), static_cast<double>(layout->y), Unit::physical});
  } else {
    (void)desktop.set_outer_position(main, {24, 80, Unit::logical});
  }
}

}  // namespace

DataFolderLock::~DataFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Opens the lock file without following a link or blocking on a pipe; -1 with errno set,
// or with EINVAL for what is not a file Quor made: not a regular file, another user's, or
// one with more names than this one (a hard link would have the process id written over
// the file it shares).
int open_lock_file(const std::filesystem::path& path) {
  auto file = util::open_regular_file(path, util::Links::refuse, util::OpenFor::read_write_create);
  if (!file) return -1;
  if (file->info().st_nlink != 1 || file->info().st_uid != ::geteuid()) {
    errno = EINVAL;
    return -1;
  }
  return file->release();
}

std::string holder_suffix(int fd) {
  char text[32] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return {};
  std::string_view digits(text, static_cast<size_t>(got));
  while (!digits.empty() && (digits.back() == '\n')) digits.remove_suffix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return {};
  return " (process " + std::string(digits) + ")";
}

}  // namespace

Result<DataFolderLock> lock_data_folder(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / kDataFolderLockName;
  int fd = open_lock_file(path);
  if (fd < 0 && (errno == EINVAL || errno == ELOOP || errno == EISDIR)) {
    if (auto aside = util::set_damaged_file_aside(path, "not a lock file Quor made"); !aside) {
      return fail(aside.error());
    }
    fd = open_lock_file(path);
  }
  if (fd < 0) return fail("cannot open " + path.string() + ": " + std::strerror(errno));
  DataFolderLock lock(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return fail("Quor already runs with the data folder " + data_dir.string() + holder_suffix(fd));
    return fail("cannot lock " + path.string() + ": " + std::strerror(errno));
  }
  // Who holds it, for the message of a second start; best effort.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  return lock;
}

void fatal(const std::string& message) {
  util::print_terminal_line(message);
  std::_Exit(1);
}

namespace {

// Every link inside `folder`, at any depth, none followed. WebKit writes through a link it
// finds in the folders it fills (a cache or media keys folder standing as a link had it
// write outside the data folder), and which folders it makes differs between versions.
std::vector<std::filesystem::path> links_inside(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> links;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    if (it->is_symlink(error)) links.push_back(it->path());
  }
  return links;
}

}  // namespace

Status prepare_data_subfolders(const std::filesystem::path& data_dir) {
  for (const char* part : {"catalog", "webview", "webview/data", "webview/cache", "webview/helper-cache"}) {
    const std::filesystem::path folder = data_dir / part;
    // Looked at without following a link: a link would have the folder it points to
    // tightened and filled by WebKit.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
      if (auto aside = util::set_damaged_file_aside(folder, "not a folder"); !aside) return fail(aside.error());
    }
    if (auto ready = util::prepare_data_folder(folder); !ready) return ready;
  }
  // A link holds nothing of the user's: it goes, and what it points to stays as it is.
  for (const std::filesystem::path& link : links_inside(data_dir / "webview")) {
    std::error_code error;
    if (!std::filesystem::remove(link, error)) {
      return fail("cannot remove the link " + link.string() + " in the web views' folder: " + error.message());
    }
    util::print_terminal_line("[data] " + link.string() + " was a link inside the web views' folder; removed it");
  }
  return {};
}

bool layout_on_monitor(const OverlayLayout& layout, const platform::Monitor& monitor) {
  using platform::saturating_add;
  const int32_t mx = monitor.position.x;
  const int32_t my = monitor.position.y;
  return saturating_add(mx, 64) < saturating_add(layout.x, size_in_sum(layout.width)) &&
         layout.x < saturating_add(saturating_add(mx, size_in_sum(monitor.size.width)), -64) && layout.y >= my &&
         saturating_add(my, size_in_sum(monitor.size.height)) >= saturating_add(layout.y, 38);
}

bool layout_on_any_monitor(const OverlayLayout& layout, std::span<const platform::Monitor> monitors) {
  for (const platform::Monitor& monitor : monitors) {
    if (layout_on_monitor(layout, monitor)) return true;
  }
  return false;
}

std::string_view tray_icon_png() { return embedded::tray_icon_png(); }

bool is_tray_icon_picture(std::string_view png) {
  static constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  if (png.size() < 33 || !png.starts_with(kSignature)) return false;
  if (png.substr(12, 4) != "IHDR") return false;
  return read_be32(png, 16) == 18 && read_be32(png, 20) == 18 && png[24] == 8 && png[25] == 6;
}

Result<std::unique_ptr<Shell>> setup_app(platform::Desktop& desktop, StartupOptions options) {
  auto report = options.report ? options.report : [](std::string_view line) { util::print_terminal_line(line); };
  const bool debug = std::getenv("QUOR_OVERLAY_DEBUG") != nullptr;
  auto step = [&](std::string_view line) {
    if (debug) report(line);
  };
  step("[startup] setup");
  const bool dashboard_open = std::getenv("MTGA_DASHBOARD_OPEN") != nullptr;

  // 2. The Engine.
  const std::filesystem::path data_dir = options.services.data_dir;
  auto engine = load_engine_state(std::move(options.services));
  if (!engine) return fail("engine init: " + engine.error());
  auto shell = std::make_unique<Shell>();
  shell->engine = std::move(*engine);
  shell->engine->dashboard_requested = dashboard_open;

  // 4. The uploader state (3. comes once the application handle exists).
  shell->uploader = std::make_unique<draft::ratings::SeventeenLandsUploader>(data_dir);
  shell->app = std::make_unique<App>(App{desktop, *shell->engine, *shell->uploader, options.version});
  const App& app = *shell->app;
  shell->history_replies = std::make_unique<HistoryReplyThread>(*shell->engine);
  shell->app->history_replies = shell->history_replies.get();
  desktop.set_command_handler(
      [&app](const platform::CommandRequest& request) { return invoke_handler(app, request); });
  desktop.set_background_command_handler(
      [&app](const platform::CommandRequest& request, const platform::Reply& reply) {
        return answer_in_background(app, request, reply);
      });
  desktop.set_before_pages_reload([&app] { app.write_history_out(); });
  // The pages' own restart stops the uploader first: a restart re-executes the process,
  // which the child's parent-death signal does not notice.
  (void)desktop.provide_framework_function("process.restart",
                                           [&app](const platform::CommandRequest&, platform::Reply reply) {
                                             // Once per click or key press in the overlay: a page
                                             // that asks at every load cannot restart in a loop.
                                             if (!app.desktop.take_user_action(config::kMainWindow)) {
                                               reply.reject("a restart needs a click or a key press in the overlay first");
                                               return;
                                             }
                                             reply.resolve("null");
                                             app.restart();
                                           });

  // 3. The first catalog refresh (the service reads its cache or the built-in catalog).
  draft::catalog::spawn_catalog_refresh(app.catalog(), app.catalog_events(), false);
  // 4. The uploader client.
  app.uploader.restart(util::player_log_path());

  // 5-7. The other three windows.
  if (auto made = desktop.create_window(config::dashboard_window(dashboard_open)); !made) return fail(made.error());
  step("[startup] dashboard");
  (void)desktop.on_window_event(config::kDashboardWindow,
                                [&app](platform::WindowEvent& event) { on_dashboard_window_event(app, event); });
  if (auto made = desktop.create_window(config::card_preview_window()); !made) return fail(made.error());
  step("[startup] card preview panel");
  (void)desktop.on_window_event(config::kCardPreviewWindow, [&app](platform::WindowEvent& event) {
    on_hide_on_close_window_event(app, config::kCardPreviewWindow, event);
  });
  if (auto made = desktop.create_window(config::draft_badges_window()); !made) return fail(made.error());
  step("[startup] badges window");
  if (auto primary = desktop.primary_monitor(); primary && *primary) {
    const platform::Monitor& monitor = **primary;
    (void)desktop.set_inner_size(config::kDraftBadgesWindow,
                                 {static_cast<double>(monitor.size.width), static_cast<double>(monitor.size.height),
                                  Unit::physical});
    (void)desktop.set_outer_position(config::kDraftBadgesWindow,
                                     {static_cast<double>(monitor.position.x),
                                      static_cast<double>(monitor.position.y), Unit::physical});
  }
  (void)desktop.on_window_event(config::kDraftBadgesWindow, [&app](platform::WindowEvent& event) {
    on_hide_on_close_window_event(app, config::kDraftBadgesWindow, event);
  });
  step("[startup] badges panel");

  // 8. The overlay panel.
  if (desktop.has_window(config::kMainWindow)) {
    restore_overlay(desktop, data_dir);
    place_companion_clear_of_overlay(app);
    (void)desktop.on_window_event(config::kMainWindow,
                                  [&app](platform::WindowEvent& event) { on_overlay_window_event(app, event); });
    set_main_visible(app, true);
  }
  step("[startup] main panel");

  // 9. The tray.
  if (!is_tray_icon_picture(tray_icon_png())) fatal("embedded tray icon decodes");
  platform::TraySpec tray{"main", "Quor", std::string(tray_icon_png()),
                          {{"dashboard", "Open Companion"},
                           {"show", "Show Overlay"},
                           {"draft-build", "Show Draft Build"},
                           {"hide", "Hide Overlay"},
                           {"reset-position", "Reset Overlay Position"},
                           {"quit", "Quit"}}};
  if (auto made = desktop.create_tray(tray, [&app](std::string_view id) { on_tray_menu_event(app, id); }); !made) {
    return fail(made.error());
  }
  step("[startup] tray");
  if (!desktop.tray_host_present()) {
    std::fprintf(stderr,
                 "[tray] no tray host runs in this session: the companion window offers Show Overlay and Quit\n");
  }

  // 10. The two threads, for the rest of the process.
  if (options.start_threads) {
    try {
      // Named, so that per-thread tools (top -H, /proc/<pid>/task) tell them apart.
      std::thread([&app] {
        pthread_setname_np(pthread_self(), "quor-watcher");
        LogWatcher watcher(app.engine, app.event_sink());
        watcher.run();
      }).detach();
      std::thread([&app] {
        pthread_setname_np(pthread_self(), "quor-visibility");
        VisibilityLoop loop(app);
        loop.run();
      }).detach();
    } catch (const std::exception& error) {
      fatal(std::string("failed to spawn thread: ") + error.what());
    }
  }
  return shell;
}

}  // namespace quor::app

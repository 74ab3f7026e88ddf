#pragma once
// Start-up: the set-up step that builds the Engine and the uploader state, starts the
// first catalog refresh and the uploader, creates the windows and the tray, restores
// the overlay's layout and starts the log watcher and the visibility loop.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "app/history_reply.h"
#include "app/window_ops.h"
#include "platform/desktop.h"
#include "util/result.h"

namespace quor::app {

// Whether a saved layout lies on the monitor: more than 64 pixels of it inside the
// monitor's left and right edges, its top not above the monitor and at least 38
// pixels of it above the monitor's bottom (saturating 32-bit sums).
bool layout_on_monitor(const OverlayLayout& layout, const platform::Monitor& monitor);
// The first monitor, in the platform's order, that the layout lies on.
bool layout_on_any_monitor(const OverlayLayout& layout, std::span<const platform::Monitor> monitors);

// The tray icon's picture: an 18 x 18 PNG, 8-bit RGBA, compiled into the program.
std::string_view tray_icon_png();
// True when `png` is a PNG whose header says 18 x 18, 8 bits per channel, RGBA.
bool is_tray_icon_picture(std::string_view png);

// The lock that keeps a second copy of Quor off a data folder: two copies raced over
// the install backup and kept stale card rows from each other's writes. Held until
// the process ends (or execs another image: the descriptor is closed on exec).
class DataFolderLock {
 public:
  explicit DataFolderLock(int fd) : fd_(fd) {}
  DataFolderLock(DataFolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DataFolderLock& operator=(DataFolderLock&&) = delete;
  ~DataFolderLock();

 private:
  int fd_;
};

inline constexpr std::string_view kDataFolderLockName = "quor.lock";

// Takes the lock file of `data_dir` (made private if missing; a folder, pipe or link in
// its place is set aside). Fails with "Quor already runs with the data folder <dir>"
// (and the holder's process id when it wrote one) while another copy holds it, and
// with the system's reason when the file cannot be made.
Result<DataFolderLock> lock_data_folder(const std::filesystem::path& data_dir);

struct StartupOptions {
  EngineServices services;
  std::string version;                                  // the application's
  bool start_threads = true;                            // tests drive the passes themselves
  std::function<void(std::string_view line)> report;    // none: the standard error stream
};

// Everything set-up built, living as long as the process.
struct Shell {
  std::unique_ptr<Engine> engine;
  std::unique_ptr<draft::ratings::SeventeenLandsUploader> uploader;
  std::unique_ptr<App> app;
  std::unique_ptr<HistoryReplyThread> history_replies;  // last: ends first, before the Engine
};

// The set-up step, on the main thread, after the `main` window exists and before the
// loop runs. Fails with "engine init: <error>" when the card cache cannot be opened,
// and with the error of a window or the tray that cannot be created.
Result<std::unique_ptr<Shell>> setup_app(platform::Desktop& desktop, StartupOptions options);

// The data folder's sub-folders that Quor and the web views fill: "catalog", and
// "webview" with its "data", "cache" and "helper-cache" (the web processes' own cache
// folder). Each is created private when missing, and one that is there is treated as
// the data folder itself is (util::prepare_data_folder): another user's is refused, a
// wider mode is tightened to 0700. Whatever else stands at the name (a link, never
// followed, or a file) is set aside first (util::set_damaged_file_aside). Then every
// link deeper inside "webview" is removed, with a line saying so. Before the web views
// start, since WebKit makes its storage inside whatever folder it finds.
Status prepare_data_subfolders(const std::filesystem::path& data_dir);

// Says `message` on standard error (terminal-safe) and ends the process with status 1 at once (the
// threads set-up started still run: no destructors under them).
[[noreturn]] void fatal(const std::string& message);

}  // namespace quor::app

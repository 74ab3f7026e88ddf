#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/bridge.h"
#include "platform/geometry.h"
#include "platform/window_options.h"
#include "util/result.h"

namespace quor::platform {

// A window event, handed to the window's handler on the main thread.
struct WindowEvent {
  // input_released: a window that took the pointer and the keys (set_click_through
  // false) lets them through again by itself: it left the screen, or its page's web
  // process ended. Its click-through is then true.
  enum class Kind { moved, resized, close_requested, input_released };
  Kind kind;
  PhysicalPosition position;  // moved: the new outer position
  PhysicalSize size;          // resized: the new inner size
  bool close_prevented = false;
  // In a close request: keep the window; without it the window is destroyed.
  void prevent_close() { close_prevented = true; }
};
using WindowEventHandler = std::function<void(WindowEvent&)>;

// A page asset served under the application's own address.
struct Asset {
  std::string bytes;
  std::string content_type;
};
// Looks a request path ("/index.html", "/assets/x.svg?v=1") up; nullopt when missing.
using AssetSource = std::function<std::optional<Asset>(std::string_view path)>;

// Name, version and identifier, which the pages can read through the framework.
struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
  std::string icon_png;  // the default window icon, PNG bytes; empty: none
};

struct TrayItem {
  std::string id;
  std::string text;
};
struct TraySpec {
  std::string id;
  std::string tooltip;
  std::string icon_png;  // the picture, PNG bytes
  std::vector<TrayItem> items;
};
using TrayHandler = std::function<void(std::string_view item_id)>;

// What a framework function that the application supplies (the updater) does with
// one call. It answers through the Reply, at once or later from any thread.
using FrameworkFunctionImpl = std::function<void(const CommandRequest&, Reply)>;

// The desktop layer: windows hosting the application's pages, the bridge between
// pages and native code, the tray, the main thread's loop.
//
// Every call checks and normalises its arguments and forwards to one protected
// *_impl that a backend (gtk, headless, browser) overrides. Window, bridge and
// tray calls belong to the main thread (the thread that made the object); other
// threads reach it through dispatch(), and emit() and Reply may be used from any
// thread. Windows are looked up by label at every call; a missing window is an
// error, never a crash.
class Desktop {
 public:
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  virtual ~Desktop();

  // --- windows ---
  Status create_window(const WindowOptions& options);
  bool has_window(std::string_view label) const;
  std::vector<std::string> window_labels() const;  // in creation order
  Status show(std::string_view label);             // never takes the focus
  Status hide(std::string_view label);
  Status focus(std::string_view label);  // shows, raises and focuses
  Status set_always_on_top(std::string_view label, bool on_top);
  Status set_click_through(std::string_view label, bool click_through);
  Status set_inner_size(std::string_view label, SizeRequest size);
  Status set_outer_position(std::string_view label, PositionRequest position);
  Result<PhysicalSize> inner_size(std::string_view label) const;
  Result<PhysicalSize> outer_size(std::string_view label) const;
  Result<PhysicalPosition> outer_position(std::string_view label) const;
  Result<double> scale_factor(std::string_view label) const;
  Result<bool> is_visible(std::string_view label) const;
  Result<std::optional<Monitor>> current_monitor(std::string_view label) const;
  Result<std::optional<Monitor>> primary_monitor() const;
  Result<std::vector<Monitor>> monitors() const;
  // Runs a script in the window's page; its result is not read.
  Status eval(std::string_view label, std::string_view script);
  // One handler per window; a later call replaces it.
  Status on_window_event(std::string_view label, WindowEventHandler handler);
  // Whether the user clicked or pressed a key in the window within the last
  // kUserActionLifetime and since the last call that answered true, as the backend
  // received the input: a page's scripts cannot make one. Lets an action that a page
  // asks for be taken at most once per user action, right after it (a click long ago
  // arms nothing).
  static constexpr std::chrono::milliseconds kUserActionLifetime{2000};
  bool take_user_action(std::string_view label);
  // The clock user actions are timed by (the steady clock unless a test sets one).
  void set_user_action_clock(std::function<std::chrono::steady_clock::time_point()> clock) {
    user_action_clock_ = std::move(clock);
  }
  // Whether a see-through layer (WindowOptions::transparent with click_through) can be
  // on screen: only where the screen composites. Elsewhere such a window stays hidden.
  bool shows_see_through_layers() const { return shows_see_through_layers_impl(); }

  // --- the game's window and the pointer ---
  // The game's window while it is on screen and not minimised: its client area (the
  // window manager's frame left out) in physical pixels, root coordinates. None while
  // it is not there, minimised or unmapped, and where the desktop cannot tell (no X
  // server). Cheap enough to ask twice a second: no lock, no file. Main thread.
  std::optional<ScreenRect> game_window() const;
  // Where the pointer is, in physical pixels, root coordinates; none where the desktop
  // cannot tell. Main thread.
  std::optional<PhysicalPosition> pointer_position() const;

  // --- bridge ---
  // Set before the first window is made, so the windows carry the icon.
  void set_app_info(AppInfo info);
  void set_access_rules(AccessRules rules);
  void set_command_handler(CommandHandler handler);
  // Asked before the command handler, once the access rules allow the command.
  void set_background_command_handler(BackgroundCommandHandler handler);
  // Supplies a catalogue function that the platform itself does not implement.
  Status provide_framework_function(std::string_view name, FrameworkFunctionImpl impl);
  // Sends an event to every window, from any thread. Pages receive events in the
  // order in which they were emitted. `payload_json` must be JSON text.
  Status emit(std::string_view event, std::string_view payload_json);
  // Sends one message to a channel that a page passed in a call's arguments.
  Status send_to_channel(std::string_view label, uint64_t channel_id, std::string_view payload_json);

  // --- tray ---
  Status create_tray(const TraySpec& tray, TrayHandler on_item);
  // Whether the session runs a tray host that shows the tray's icon and menu, as read
  // when the tray was made. Without one the application offers the menu elsewhere.
  bool tray_host_present() const { return tray_host_present_impl(); }

  // Runs on the main thread each time, before the pages are loaded again after their web
  // process ended: the relaunch of that process can fail inside the web engine in a way
  // that ends this process too, so what must not be lost is written out here.
  void set_before_pages_reload(std::function<void()> task) { before_pages_reload_ = std::move(task); }

  // --- main thread and lifetime ---
  // Runs `task` on the main thread, after the tasks posted before it. Any thread.
  void dispatch(std::function<void()> task);
  bool on_main_thread() const;
  // Runs the main loop until exit() or restart(); answers the exit code.
  int run();
  void exit(int code);  // any thread
  void restart();       // any thread: ends the loop, then starts the program again

 protected:
  Desktop();

  // A page request as a backend received it, on the main thread. `message_json`
  // is the bridge's message: {"cmd": name, "args": {...}, "token": ...}. When
  // `page_token` is not empty the message must carry it, or the request does not
  // count as coming from an application page. `answer` gets the reply envelope:
  // {"ok":true,"value":...} or {"ok":false,"error":"..."}.
  void receive_page_message(CallerInfo caller, std::string_view page_token, std::string_view message_json,
                            std::function<void(std::string envelope_json)> answer);
  // Answers a page request that a backend found larger than kMaxPageMessageBytes
  // before reading it, as receive_page_message() answers one it reads.
  void refuse_large_page_message(std::function<void(std::string envelope_json)> answer);
  // A backend reports a window event; a close request that nobody prevents
  // destroys the window.
  void report_window_event(std::string_view label, WindowEvent& event);
  // A backend reports a tray item click.
  void report_tray_item(std::string_view item_id);
  // A backend reports a click or a key press of the user's in a window.
  void report_user_action(std::string_view label);
  // A backend is about to load the pages again after their web process ended.
  void prepare_pages_reload() {
    if (before_pages_reload_) before_pages_reload_();
  }

  const WindowOptions* options_of(std::string_view label) const;
  const AppInfo& app_info() const { return app_info_; }
  static std::string event_message(std::string_view event, std::string_view payload_json);

  virtual Status create_window_impl(const WindowOptions& options) = 0;
  virtual void destroy_window_impl(std::string_view label) = 0;
  virtual Status show_impl(std::string_view label) = 0;
  virtual Status hide_impl(std::string_view label) = 0;
  virtual Status focus_impl(std::string_view label) = 0;
  virtual Status set_always_on_top_impl(std::string_view label, bool on_top) = 0;
  virtual Status set_click_through_impl(std::string_view label, bool click_through) = 0;
  virtual Status set_inner_size_impl(std::string_view label, SizeRequest size) = 0;
  virtual Status set_outer_position_impl(std::string_view label, PositionRequest position) = 0;
  virtual Result<PhysicalSize> inner_size_impl(std::string_view label) const = 0;
  virtual Result<PhysicalSize> outer_size_impl(std::string_view label) const = 0;
  virtual Result<PhysicalPosition> outer_position_impl(std::string_view label) const = 0;
  virtual Result<double> scale_factor_impl(std::string_view label) const = 0;
  virtual Result<bool> is_visible_impl(std::string_view label) const = 0;
  virtual Result<std::optional<Monitor>> current_monitor_impl(std::string_view label) const = 0;
  virtual Result<std::vector<Monitor>> monitors_impl() const = 0;
  virtual Result<std::optional<Monitor>> primary_monitor_impl() const = 0;
  virtual Status eval_impl(std::string_view label, std::string_view script) = 0;
  // Hands one bridge message ({"kind":"event"|"channel",...}) to a window's page.
  virtual Status post_message_impl(std::string_view label, std::string_view message_json) = 0;
  virtual Status create_tray_impl(const TraySpec& tray) = 0;
  virtual bool tray_host_present_impl() const { return true; }
  virtual bool shows_see_through_layers_impl() const { return true; }
  virtual std::optional<ScreenRect> game_window_impl() const { return std::nullopt; }
  virtual std::optional<PhysicalPosition> pointer_position_impl() const { return std::nullopt; }
  virtual void dispatch_impl(std::function<void()> task) = 0;
  virtual int run_impl() = 0;
  virtual void exit_impl(int code) = 0;
  virtual void restart_impl() = 0;

 private:
  struct WindowRecord {
    WindowOptions options;
    WindowEventHandler handler;
    // When the user last clicked or pressed a key, unless take_user_action() took it.
    std::optional<std::chrono::steady_clock::time_point> user_acted_at;
  };
  using WindowMap = std::map<std::string, WindowRecord, std::less<>>;
  std::function<std::chrono::steady_clock::time_point()> user_action_clock_ = [] {
    return std::chrono::steady_clock::now();
  };

  WindowRecord* find(std::string_view label);
  const WindowRecord* find(std::string_view label) const;
  Status check_window_call(std::string_view label) const;
  void run_framework_function(std::string_view name, const CommandRequest& request, Reply reply);
  Reply make_reply(std::function<void(std::string)> answer);
  void flush_outbox();

  std::thread::id main_thread_;
  WindowMap windows_;
  std::vector<std::string> creation_order_;
  AppInfo app_info_;
  AccessRules access_;
  CommandHandler command_handler_;
  BackgroundCommandHandler background_command_handler_;
  std::map<std::string, FrameworkFunctionImpl, std::less<>> provided_functions_;
  TrayHandler tray_handler_;
  std::function<void()> before_pages_reload_;
  uint64_t next_listener_id_ = 1;

  // Events wait here, in emission order, until the main thread hands them out.
  std::mutex outbox_mutex_;
  std::deque<std::pair<std::string, std::string>> outbox_;  // (event, payload)
};

}  // namespace quor::platform

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace quor::platform {

// The desktop layer without a screen, for tests: windows are records in memory,
// monitors and scale factors are whatever the test sets, any operation can be made
// to fail, and the main thread's queue runs when the test drains it. Scripts run
// in pages and messages sent to pages are logged.
class HeadlessDesktop : public Desktop {
 public:
  enum class Operation {
    create_window, show, hide, focus, set_always_on_top, set_click_through, set_inner_size, set_outer_position,
    inner_size, outer_size, outer_position, scale_factor, is_visible, current_monitor, primary_monitor, monitors,
    eval, post_message, create_tray
  };

  struct WindowState {
    WindowOptions options;
    PhysicalPosition position;  // outer position
    PhysicalSize inner;
    bool visible = false;
    bool always_on_top = false;
    bool focused = false;
    bool click_through = false;
  };
  struct ScriptRun {
    std::string label;
    std::string script;
  };
  struct PageMessage {
    std::string label;
    std::string message_json;  // {"kind":"event"|"channel",...}
  };

  // Title bar height of a decorated window, in logical pixels: the outer size and
  // the inner size differ by it.
  static constexpr double kTitleBarHeight = 30;

  // One 1920 x 1080 monitor at the origin, scale factor 1.
  HeadlessDesktop();

  // --- set-up ---
  void set_monitors(std::vector<Monitor> monitors, size_t primary_index = 0);
  void fail_next(Operation operation, std::string message = "injected failure");
  void fail_always(Operation operation, std::string message = "injected failure");
  void clear_failures();
  // What game_window() and pointer_position() answer; none at first, as without X.
  void set_game_window(std::optional<ScreenRect> rect) { game_window_ = rect; }
  void set_pointer_position(std::optional<PhysicalPosition> position) { pointer_ = position; }

  // --- what happened ---
  const WindowState* state(std::string_view label) const;
  const std::vector<ScriptRun>& scripts() const { return scripts_; }
  const std::vector<PageMessage>& page_messages() const { return page_messages_; }
  // The events a window's page received, as (event, payload JSON) in arrival order.
  std::vector<std::pair<std::string, std::string>> events_received(std::string_view label) const;
  const std::optional<TraySpec>& tray() const { return tray_; }
  std::optional<int> exit_code() const { return exit_code_; }
  int restart_requests() const { return restart_requests_; }

  // --- acting as a page or the user ---
  // Sends a request as the page in `label` would, drains the main-thread queue and
  // answers the reply envelope, or nullopt while the call is still unanswered.
  std::optional<std::string> call_from_page(std::string_view label, std::string_view command,
                                             std::string_view args_json = "{}", bool own_page = true);
  // Posts a raw bridge message as the page's script would, with the token the
  // backend expects of that page (none when empty). The envelope lands in the
  // answer when the call is answered, at once or after a later drain().
  using Answer = std::shared_ptr<std::optional<std::string>>;
  Answer post_from_page(std::string_view label, std::string_view message_json, bool own_page = true,
                        std::string_view page_token = "");
  // A window that takes the input lets it through by itself, as one does when the
  // window manager unmaps it or its page's web process ends; reported to its handler.
  void window_lets_input_through(std::string_view label);
  void user_moves(std::string_view label, PhysicalPosition position);
  void user_resizes(std::string_view label, PhysicalSize size);  // held to the minimum size
  void user_closes(std::string_view label);
  void user_clicks_tray_item(std::string_view item_id);
  // A session without a tray host (one runs unless told otherwise).
  void set_tray_host_present(bool present) { tray_host_present_ = present; }
  void user_clicks_in(std::string_view label);  // a click inside the window's page

  // Runs the tasks posted to the main thread, including those posted meanwhile;
  // answers how many ran. Call it from the main thread.
  size_t drain();

 protected:
  Status create_window_impl(const WindowOptions& options) override;
  void destroy_window_impl(std::string_view label) override;
  Status show_impl(std::string_view label) override;
  Status hide_impl(std::string_view label) override;
  Status focus_impl(std::string_view label) override;
  Status set_always_on_top_impl(std::string_view label, bool on_top) override;
  Status set_click_through_impl(std::string_view label, bool click_through) override;
  Status set_inner_size_impl(std::string_view label, SizeRequest size) override;
  Status set_outer_position_impl(std::string_view label, PositionRequest position) override;
  Result<PhysicalSize> inner_size_impl(std::string_view label) const override;
  Result<PhysicalSize> outer_size_impl(std::string_view label) const override;
  Result<PhysicalPosition> outer_position_impl(std::string_view label) const override;
  Result<double> scale_factor_impl(std::string_view label) const override;
  Result<bool> is_visible_impl(std::string_view label) const override;
  Result<std::optional<Monitor>> current_monitor_impl(std::string_view label) const override;
  Result<std::vector<Monitor>> monitors_impl() const override;
  Result<std::optional<Monitor>> primary_monitor_impl() const override;
  Status eval_impl(std::string_view label, std::string_view script) override;
  Status post_message_impl(std::string_view label, std::string_view message_json) override;
  Status create_tray_impl(const TraySpec& tray) override;
  bool tray_host_present_impl() const override { return tray_host_present_; }
  std::optional<ScreenRect> game_window_impl() const override { return game_window_; }
  std::optional<PhysicalPosition> pointer_position_impl() const override { return pointer_; }
  void dispatch_impl(std::function<void()> task) override;
  int run_impl() override;
  void exit_impl(int code) override;
  void restart_impl() override;

  // A failure injected for `operation`, consumed when it was a one-time one.
  std::optional<std::string> injected(Operation operation) const;

 private:
  WindowState& window(std::string_view label);
  const WindowState& window(std::string_view label) const;
  double scale_of(const WindowState& state) const;
  std::optional<Monitor> monitor_at_centre(const WindowState& state) const;
  uint32_t title_bar(const WindowState& state) const;
  void report_later(std::string label, WindowEvent event);

  std::vector<Monitor> monitors_;
  size_t primary_index_ = 0;
  std::map<std::string, WindowState, std::less<>> windows_;
  struct Failure {
    std::string message;
    bool persistent;
  };
  mutable std::map<Operation, Failure> failures_;
  std::vector<ScriptRun> scripts_;
  std::vector<PageMessage> page_messages_;
  std::optional<TraySpec> tray_;
  bool tray_host_present_ = true;
  std::optional<ScreenRect> game_window_;
  std::optional<PhysicalPosition> pointer_;
  std::optional<int> exit_code_;
  int restart_requests_ = 0;
  bool stop_loop_ = false;

  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace quor::platform

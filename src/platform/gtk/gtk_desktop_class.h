#pragma once

// The GTK backend's one class and its window record, shared by the backend's files:
// each file defines the members of one concern (see the groups below). Private to
// the backend: nothing outside platform/gtk/ includes it.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "platform/gtk/gtk_desktop.h"
#include "platform/gtk/x11_game_window.h"
#include "platform/web_process_restart.h"

namespace quor::platform::gtk {

class GtkDesktop;

// A place or size in GTK's own (logical) pixels.
struct GtkPoint {
  int x = 0;
  int y = 0;
  bool operator==(const GtkPoint&) const = default;
};

// How many configure events after a show may still carry the window manager's own
// placement before the window stands where it was put.
constexpr int kPlacingEvents = 4;
constexpr guint kSettleMs = 300;
// Size requests that come within this time of each other are applied as one: a page
// that asks for one size and, a frame later, for another (or the first again) sends
// the window manager only the last, or nothing when it is the size the window has.
constexpr guint kSizeRequestMs = 60;

struct GtkWindowRecord {
  GtkDesktop* owner = nullptr;
  std::string label;
  std::string page_uri;
  bool page_requested = false;  // its page asked for once (see GtkDesktop::request_page)
  std::string token;  // the bridge's proof that a message came from this view's top frame
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::optional<LogicalSize> min_size;
  std::optional<PhysicalPosition> last_position;
  std::optional<PhysicalSize> last_size;
  bool transparent = false;
  // A see-through layer over the screen (see WindowOptions::click_through): shown
  // only while the screen composites, and never framed by the window manager.
  bool layer = false;
  bool click_through = false;
  std::optional<GdkRGBA> background;
  // Where the window is to stand when shown: the last place the program asked for
  // or the user moved it to. A window manager places a window anew at each map.
  std::optional<GtkPoint> wanted;
  // Configure events left, after a show, in which a place other than `wanted` is the
  // window manager's placement, not a move.
  int placing = 0;
  std::optional<GtkPoint> requested_size;  // the last size asked for
  std::optional<GtkPoint> pending_size;    // asked for, to be applied when size_timer fires
  guint size_timer = 0;
  // The place and size of the last configure, reported once the window has kept them
  // for a moment (kSettleMs): the steps of a burst of requests (a page that fits its
  // height in two steps, a window manager that holds a size to its hints first) are
  // not reported one by one.
  PhysicalPosition settling_position;
  PhysicalSize settling_size;
  guint settle_timer = 0;
  bool held_back = false;  // asked to show while the screen cannot show it
  // A native line over the page, shown while the page is down after its web process
  // ended more than once in a row; none in a see-through layer.
  GtkWidget* notice = nullptr;
  bool holds_keys = false;  // a layer that takes input holds the keyboard
};

class GtkDesktop final : public Desktop {
 public:
  explicit GtkDesktop(GtkDesktopOptions options) : options_(std::move(options)) {}
  ~GtkDesktop() override;

  // Sets up GTK and the pages' web context (gtk_desktop.cpp).
  Status start();

 protected:
  // --- windows (windows.cpp) ---
  Status create_window_impl(const WindowOptions& options) override;
  void destroy_window_impl(std::string_view label) override;
  Status show_impl(std::string_view label) override;
  Status hide_impl(std::string_view label) override;
  Status focus_impl(std::string_view label) override;
  Status set_always_on_top_impl(std::string_view label, bool on_top) override;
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
  bool shows_see_through_layers_impl() const override { return composited(); }

  // --- the layer's input (layer_input.cpp) ---
  Status set_click_through_impl(std::string_view label, bool click_through) override;

  // --- the game's window and the pointer (x11_game_window.cpp) ---
  std::optional<ScreenRect> game_window_impl() const override { return game_window_.game_window(); }
  std::optional<PhysicalPosition> pointer_position_impl() const override { return game_window_.pointer(); }

  // --- web views (web_views.cpp) ---
  Status eval_impl(std::string_view label, std::string_view script) override;
  Status post_message_impl(std::string_view label, std::string_view message_json) override;

  // --- the tray (tray.cpp) ---
  Status create_tray_impl(const TraySpec& tray) override;
  bool tray_host_present_impl() const override { return tray_host_; }

  // --- main loop and lifetime (gtk_desktop.cpp) ---
  void dispatch_impl(std::function<void()> task) override;
  int run_impl() override;
  void exit_impl(int code) override;
  void restart_impl() override;

 private:
  // --- windows (windows.cpp) ---
  static int saturating_mul(int value, int scale);
  static int index_of(GdkDisplay* display, GdkMonitor* monitor);
  // A view of a window still open, whose web process a new view joins.
  WebKitWebView* any_view() const { return records_.empty() ? nullptr : records_.begin()->second->view; }
  GtkWindowRecord& record(std::string_view label) { return *records_.find(label)->second; }
  const GtkWindowRecord& record(std::string_view label) const { return *records_.find(label)->second; }
  void set_default_icon_once();
  static void apply_min_size(GtkWindowRecord& r, int width, int height);
  static bool composited() { return gdk_screen_is_composited(gdk_screen_get_default()); }
  // Whether the view's page lies over a fully clear background: a see-through page
  // without a colour of its own (the badge layer).
  static bool clear_background(const GtkWindowRecord& r) { return r.transparent && !r.background; }
  static void apply_view_background(GtkWindowRecord& r);
  static void paint_window_background(GtkWindowRecord& r);
  void show_window(GtkWindowRecord& r);
  void release(GtkWindowRecord& r);
  static void on_composited_changed(GdkScreen*, gpointer data);
  static gboolean apply_pending_size(gpointer data);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data);
  static gboolean report_settled(gpointer data);
  static gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer data);
  static gboolean on_user_input(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);

  // --- the layer's input (layer_input.cpp) ---
  static gboolean on_layer_mapped(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_layer_unmapped(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_layer_key(GtkWidget*, GdkEventKey* event, gpointer data);
  // Tells the window's handler, from the main loop, that the layer let go of the input.
  void report_input_released(const std::string& label);

  // --- web views (web_views.cpp) ---
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);

  // --- the bridge and its scheme (page_bridge.cpp) ---
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data);
  static double string_units(JSCValue* text);

  // --- the tray (tray.cpp) ---
  static void on_tray_item(GtkMenuItem* item, gpointer data);

  // --- page ordering (page_order.cpp) ---
  void lead_page(GtkWindowRecord& r);
  void request_page(GtkWindowRecord& r);
  void request_held_pages();
  void lead_loaded(GtkWindowRecord& r);
  static gboolean on_lead_drawn(GtkWidget*, cairo_t*, gpointer data);
  static gboolean on_lead_painted(gpointer data);
  static gboolean on_held_pages_due(gpointer data);

  // --- the crash guard and its countdown (pages_reload.cpp) ---
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
  static gboolean reload_pages(gpointer data);
  void watch_for_stall();
  static gboolean count_down(gpointer data);
  static gboolean reload_stalled_pages(gpointer data);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static GtkWidget* with_notice(GtkWindowRecord& r);
  void show_reload_notice(GtkWindowRecord& r);

  // --- main loop and lifetime (gtk_desktop.cpp) ---
  void quit();
  static gboolean run_queue(gpointer data);

  GtkDesktopOptions options_;
  mutable X11GameWindow game_window_;  // its own connection to the X server
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<GtkWindowRecord>, std::less<>> records_;
  AppIndicator* indicator_ = nullptr;
  bool tray_host_ = true;
  std::deque<std::string> tray_items_;
  bool icon_set_ = false;
  bool told_no_compositing_ = false;
  // The pages' shared web process: when they are loaded again after it ended.
  WebProcessRestart restart_;
  std::set<std::string, std::less<>> reload_waiting_;  // labels whose page waits for the reload
  std::set<std::string, std::less<>> reload_loading_;  // labels whose page is loading again
  guint reload_timer_ = 0;
  guint reload_stall_timer_ = 0;  // loads a page again whose reload stalled
  int stalls_in_a_row_ = 0;       // stalled reloads since the pages last all loaded
  guint countdown_timer_ = 0;     // the notice's countdown
  WebProcessRestart::Clock::time_point reload_at_;
  // The first window's page loads alone (see lead_page).
  static constexpr guint kHeldPagesAfterLoadMs = 1000;
  static constexpr guint kHeldPagesLatestSeconds = 15;
  std::string lead_label_;
  gulong lead_draw_handler_ = 0;
  bool lead_loaded_ = false;
  bool lead_drawn_ = false;  // the other pages are loaded, or load when made
  guint held_pages_timer_ = 0;
  guint held_pages_idle_ = 0;
  int exit_code_ = 0;
  bool quit_requested_ = false;
  bool restart_requested_ = false;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace quor::platform::gtk

#include "platform/gtk/gtk_desktop.h"

#include <glib-unix.h>
#include <malloc.h>
#include <csignal>
#include <utility>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; the name is ours (util/result.h)
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "platform/bridge_script.h"
#include "platform/gl_rendering.h"
#include "platform/process_image.h"
#include "platform/system_browser.h"
#include "platform/web_process_restart.h"
#include "util/file_replace.h"
#include "util/helper_environment.h"
#include "util/terminal_interrupt.h"

namespace quor::platform {
namespace {

constexpr char kScheme[] = "quor";
constexpr std::string_view kAppPrefix = "quor://app/";
constexpr char kHandlerName[] = "quor";
// The smallest block the C library maps on its own (in this process and in the web
// processes); see GtkDesktop::start.
constexpr int kOwnMappingBytes = 128 * 1024;

// The transport of the desktop bridge: a script message handler whose reply
// resolves the page's promise. Taken at injection time, before any page script.
// A message over the size cap is refused in the page already, so that it never
// crosses to this process (the native side checks the cap again).
constexpr std::string_view kTransport = R"js(function (receive) {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quor;
  return {
    ready: Promise.resolve(),
    send: function (body) {
      if (!handler) return Promise.reject('the bridge is not available');
      if (body.length > MAX_BYTES / 3 && new TextEncoder().encode(body).length > MAX_BYTES) {
        return Promise.resolve({ ok: false, error: 'the bridge message is too large' });
      }
      return handler.postMessage(body).then(function (reply) { return JSON.parse(reply); });
    },
  };
})js";

std::string transport_script() {
  std::string script(kTransport);
  const std::string_view placeholder = "MAX_BYTES";
  for (size_t at; (at = script.find(placeholder)) != std::string::npos;) {
    script.replace(at, placeholder.size(), std::to_string(kMaxPageMessageBytes));
  }
  return script;
}

bool is_app_uri(const char* uri) { return uri && std::string_view(uri).starts_with(kAppPrefix); }

std::string random_token() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) token += kHex[device() % 16];
  return token;
}

struct GErrorText {
  GError* error = nullptr;
  ~GErrorText() {
    if (error) g_error_free(error);
  }
  std::string text() const { return error ? error->message : "unknown error"; }
};

Monitor monitor_from(GdkMonitor* monitor, int index) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{model && *model ? model : "monitor-" + std::to_string(index),
                 {area.x * scale, area.y * scale},
                 {static_cast<uint32_t>(area.width * scale), static_cast<uint32_t>(area.height * scale)},
                 static_cast<double>(scale)};
}

// Whether GL on this machine is drawn by a GPU, decided once per process. Where it
// is not, WebKit's GL compositing runs on a software rasteriser: it takes seconds to
// draw a page first and tens of MiB in the web process.
bool gl_drawn_by_gpu() {
  static const bool hardware = [] {
    const bool on_gpu = gl_is_hardware(read_graphics_facts());
    if (!on_gpu) {
      std::fprintf(stderr,
                   "[window] GL is drawn in software here (no usable GPU device): pages draw without GL "
                   "compositing, but for see-through layers\n");
    }
    return on_gpu;
  }();
  return hardware;
}

// Kept out of line: the leak check of the sanitizer build names this frame to
// ignore what WebKit allocates for a view and keeps after the view is finalized.
// A view made related to another runs its page in that view's web process (and so
// in its context): one process for all the program's pages instead of one each. It
// keeps its own content manager, hence its own bridge handler and injected script.
// The settings are the view's from its construction on: a related view has its page
// in the shared web process at once, and WebKit ends that process when such a page
// turns GL compositing off later.
[[gnu::noinline]] WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                                              WebKitWebView* related, bool clear_background) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Where a GPU draws, WebKit's own choice holds but for a clear page, which never
  // draws without GL compositing.
  if (!composite_with_gl(gl_drawn_by_gpu(), clear_background)) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  } else if (clear_background) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  }
  GObject* view = related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                  "user-content-manager", content, "settings", settings, nullptr))
                          : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                  "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  return WEBKIT_WEB_VIEW(view);
}

// Whether WebKit's sandbox can start here: bubblewrap must be able to make its
// namespaces (a container without user namespaces refuses them), and the D-Bus proxy
// the sandbox puts between the web process and the session bus must be there.
class SandboxProbe {
 public:
  static SandboxProbe start() {
    SandboxProbe probe;
    gchar* proxy = g_find_program_in_path("xdg-dbus-proxy");
    if (!proxy) {
      probe.unavailable_ = "xdg-dbus-proxy is not installed";
      return probe;
    }
    g_free(proxy);
    const char* argv[] = {"bwrap", "--ro-bind", "/", "/", "--unshare-pid", "--unshare-ipc", "--unshare-uts",
                          "--die-with-parent", "true", nullptr};
    GErrorText error;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, flags, nullptr, nullptr, &probe.child_,
                       &error.error)) {
      probe.unavailable_ = "bubblewrap cannot run (" + error.text() + ")";
    }
    return probe;
  }

  // Empty when the sandbox can start, else why not.
  std::string finish() {
    if (child_ <= 0) return unavailable_;
    const GPid child = std::exchange(child_, 0);
    int status = 0;
    pid_t ended = -1;
    do ended = ::waitpid(child, &status, 0);
    while (ended < 0 && errno == EINTR);
    g_spawn_close_pid(child);
    if (ended != child) return "bubblewrap's test run was lost";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "bubblewrap cannot make its namespaces here";
    return {};
  }

 private:
  GPid child_ = 0;
  std::string unavailable_;
};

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

  ~GtkDesktop() override {
    if (held_pages_timer_) g_source_remove(held_pages_timer_);
    if (held_pages_idle_) g_source_remove(held_pages_idle_);
    g_idle_remove_by_data(this);  // tasks still queued would run on a destroyed desktop
    if (reload_timer_) g_source_remove(reload_timer_);
    if (reload_stall_timer_) g_source_remove(reload_stall_timer_);
    if (countdown_timer_) g_source_remove(countdown_timer_);
    if (GdkScreen* screen = gdk_screen_get_default()) g_signal_handlers_disconnect_by_data(screen, this);
    for (auto& [label, record] : records_) release(*record);
    if (indicator_) g_object_unref(indicator_);
    if (context_) g_object_unref(context_);
  }

  Status start() {
    // The pages run a few short functions per update: compiled, those only kept their
    // machine code in the web process (several MiB after a draft fed live, never given
    // back), and no update became faster to see. WebKit's web processes take this.
    util::set_for_helper_processes("JSC_useJIT", "0");
    // Blocks of 128 KiB and more get a mapping of their own, given back whole when
    // freed. By default the C library raises that bound to the largest block freed so
    // far (a page's 3 MiB picture, a long log line), and later blocks up to that size
    // land in the heap, where the room between blocks still in use is never given back.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    util::set_for_helper_processes("GLIBC_TUNABLES",
                                   ("glibc.malloc.mmap_threshold=" + std::to_string(kOwnMappingBytes)).c_str());
    // Tried beside GTK's set-up, which takes far longer.
    SandboxProbe sandbox = SandboxProbe::start();
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
      (void)sandbox.finish();
      return fail("cannot open the X11 display");
    }
    auto base = options_.data_folder / "webview";
    // The pages' stored data is the user's alone; WebKit fills folders that already exist.
    for (const char* part : {"data", "cache"}) (void)util::create_private_folders(base / part);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", (base / "data").c_str(), "base-cache-directory", (base / "cache").c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // No memory-pressure settings: the web process's relief under them drops what the
    // badge layer's GL frames start from, and earlier frames show through.
    // Four local pages, never a history to go back in: no page cache, small caches.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The pages show images from the network: their web process runs in WebKit's
    // sandbox, away from the user's files, wherever the sandbox can start.
    if (const std::string unavailable = sandbox.finish(); unavailable.empty()) {
      webkit_web_context_set_sandbox_enabled(context_, TRUE);
    } else {
      std::fprintf(stderr, "[window] the pages run without WebKit's sandbox: %s\n", unavailable.c_str());
    }
    webkit_web_context_register_uri_scheme(context_, kScheme, &GtkDesktop::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    g_signal_connect(gdk_screen_get_default(), "composited-changed", G_CALLBACK(&GtkDesktop::on_composited_changed),
                     this);
    return {};
  }

 protected:
  Status create_window_impl(const WindowOptions& options) override {
    set_default_icon_once();
    auto record = std::make_unique<GtkWindowRecord>();
    record->owner = this;
    record->label = options.label;
    record->token = random_token();
    record->min_size = options.min_size;
    record->page_uri = std::string(kAppPrefix) + options.page;
    record->transparent = options.transparent;
    record->layer = options.transparent && options.click_through;
    record->click_through = options.click_through;
    if (GdkRGBA colour; !options.background.empty() && gdk_rgba_parse(&colour, options.background.c_str())) {
      record->background = colour;
    }

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    record->window = GTK_WIDGET(window);
    gtk_window_set_title(window, options.title.c_str());
    // Two windows share a title: the role (WM_WINDOW_ROLE) tells them apart for the
    // window manager and for tools that look at the screen.
    gtk_window_set_role(window, options.label.c_str());
    gtk_window_set_decorated(window, options.decorations);  // an undecorated window has no shadow either
    gtk_window_set_resizable(window, options.resizable);
    gtk_window_set_keep_above(window, options.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, options.skip_taskbar);
    gtk_window_set_accept_focus(window, options.focusable);
    gtk_window_set_focus_on_map(window, FALSE);  // showing a window never takes the focus from the game
    if (options.visible_on_all_workspaces) gtk_window_stick(window);
    if (options.transparent) {
      // Always the visual with alpha: the window becomes see-through whenever a
      // compositing manager runs, also one that starts later.
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(record->window))) {
        gtk_widget_set_visual(record->window, visual);
      }
      gtk_widget_set_app_paintable(record->window, TRUE);
    } else if (record->background) {
      paint_window_background(*record);
    }
    LogicalSize size = options.size.value_or(LogicalSize{800, 600});
    int width = static_cast<int>(std::lround(size.width));
    int height = static_cast<int>(std::lround(size.height));
    gtk_window_set_default_size(window, width, height);
    apply_min_size(*record, width, height);
    if (options.centered) {
      if (auto primary = primary_monitor_impl(); primary && *primary) {
        // GTK places windows in logical pixels; the monitor comes in physical ones.
        const Monitor& m = **primary;
        double scale = m.scale_factor > 0 ? m.scale_factor : 1.0;
        record->wanted = GtkPoint{static_cast<int>(std::lround(m.position.x / scale + (m.size.width / scale - width) / 2)),
                                  static_cast<int>(std::lround(m.position.y / scale + (m.size.height / scale - height) / 2))};
        gtk_window_move(window, record->wanted->x, record->wanted->y);
      }
    }
    if (record->layer) {
      // Not managed: no frame whose input region would catch the pointer, no placement
      // of the window manager's own; as the last window mapped it lies above the others.
      gtk_widget_realize(record->window);
      gdk_window_set_override_redirect(gtk_widget_get_window(record->window), TRUE);
    }
    if (options.click_through) set_input_passthrough(*record, true);

    record->content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(record->content, kHandlerName, nullptr);
    g_signal_connect(record->content, "script-message-with-reply-received::quor",
                     G_CALLBACK(&GtkDesktop::on_script_message), record.get());
    std::string script = bridge_script(options.label, record->token, transport_script());
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(record->content, user_script);
    webkit_user_script_unref(user_script);

    record->view = new_web_view(context_, record->content, any_view(), clear_background(*record));
    apply_view_background(*record);
    if (!options.resizable) gtk_widget_set_size_request(GTK_WIDGET(record->view), width, height);
    g_signal_connect(record->view, "decide-policy", G_CALLBACK(&GtkDesktop::on_decide_policy), record.get());
    g_signal_connect(record->view, "create", G_CALLBACK(&GtkDesktop::on_create), record.get());
    g_signal_connect(record->view, "web-process-terminated", G_CALLBACK(&GtkDesktop::on_web_process_terminated),
                     record.get());
    g_signal_connect(record->view, "load-changed", G_CALLBACK(&GtkDesktop::on_load_changed), record.get());
    g_signal_connect(record->view, "button-press-event", G_CALLBACK(&GtkDesktop::on_user_input), record.get());
    g_signal_connect(record->view, "key-press-event", G_CALLBACK(&GtkDesktop::on_user_input), record.get());
    gtk_widget_show(GTK_WIDGET(record->view));
    gtk_container_add(GTK_CONTAINER(window), record->layer ? GTK_WIDGET(record->view) : with_notice(*record));

    g_signal_connect(window, "configure-event", G_CALLBACK(&GtkDesktop::on_configure), record.get());
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkDesktop::on_delete), record.get());
    g_signal_connect(window, "map-event", G_CALLBACK(&GtkDesktop::on_map), record.get());
    if (record->layer) {
      g_signal_connect(window, "map-event", G_CALLBACK(&GtkDesktop::on_layer_mapped), record.get());
      g_signal_connect(window, "unmap-event", G_CALLBACK(&GtkDesktop::on_layer_unmapped), record.get());
      g_signal_connect(window, "key-press-event", G_CALLBACK(&GtkDesktop::on_layer_key), record.get());
    }

    GtkWindowRecord& made = *record;
    records_[options.label] = std::move(record);
    if (lead_label_.empty()) lead_page(made);
    else if (lead_drawn_) request_page(made);
    if (options.visible) show_window(made);
    return {};
  }

  void destroy_window_impl(std::string_view label) override {
    auto it = records_.find(label);
    if (it == records_.end()) return;
    release(*it->second);
    records_.erase(it);
    if (label == lead_label_) request_held_pages();
  }

  Status show_impl(std::string_view label) override {
    show_window(record(label));
    return {};
  }

  Status hide_impl(std::string_view label) override {
    GtkWindowRecord& r = record(label);
    r.held_back = false;
    gtk_widget_hide(r.window);
    return {};
  }

  Status focus_impl(std::string_view label) override {
    GtkWindowRecord& r = record(label);
    GtkWidget* window = r.window;
    show_window(r);
    gtk_window_present_with_time(GTK_WINDOW(window), GDK_CURRENT_TIME);
    return {};
  }

  Status set_always_on_top_impl(std::string_view label, bool on_top) override {
    GtkWidget* window = record(label).window;
    // The overlay asks for this on every pass of its visibility loop. A window on screen
    // that the window manager already reports kept above (or not) needs no new request:
    // each one is a message the window manager must handle.
    if (GdkWindow* shown = gtk_widget_get_mapped(window) ? gtk_widget_get_window(window) : nullptr) {
      const bool above = (gdk_window_get_state(shown) & GDK_WINDOW_STATE_ABOVE) != 0;
      if (above == on_top) return {};
    }
    gtk_window_set_keep_above(GTK_WINDOW(window), on_top);
    return {};
  }

  Status set_click_through_impl(std::string_view label, bool click_through) override {
    GtkWindowRecord& r = record(label);
    r.click_through = click_through;
    set_input_passthrough(r, click_through);
    if (r.layer) hold_keys(r);
    return {};
  }

  // A layer over the screen that takes the pointer (its calibration, say) takes the
  // keys too: unmanaged and never focused by the window manager, it holds the
  // keyboard while it is on screen and lets go once it passes the pointer through
  // again. The X server ends the hold by itself when the layer leaves the screen.
  static void hold_keys(GtkWindowRecord& r) {
    GdkWindow* gdk_window = gtk_widget_get_window(r.window);
    if (!gdk_window) return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
    if (!seat) return;
    if (r.click_through) {
      if (r.holds_keys) gdk_seat_ungrab(seat);
      r.holds_keys = false;
      return;
    }
    if (!gtk_widget_get_mapped(r.window)) return;
    gtk_widget_grab_focus(GTK_WIDGET(r.view));
    const GdkGrabStatus held =
        gdk_seat_grab(seat, gdk_window, GDK_SEAT_CAPABILITY_KEYBOARD, FALSE, nullptr, nullptr, nullptr, nullptr);
    r.holds_keys = held == GDK_GRAB_SUCCESS;
    if (!r.holds_keys) std::fprintf(stderr, "[window] %s cannot take the keyboard (%d)\n", r.label.c_str(), held);
  }

  static gboolean on_layer_mapped(GtkWidget*, GdkEvent*, gpointer data) {
    hold_keys(*static_cast<GtkWindowRecord*>(data));
    return FALSE;
  }

  // A layer off screen holds nothing, and comes back passing every click and key
  // through: it takes input again only when asked anew.
  static gboolean on_layer_unmapped(GtkWidget*, GdkEvent*, gpointer data) {
    auto& r = *static_cast<GtkWindowRecord*>(data);
    r.holds_keys = false;
    let_input_through(r);
    return FALSE;
  }

  // A layer that took the pointer and the keys gives them back: the pointer passes
  // through it again and the keyboard is let go.
  static void let_input_through(GtkWindowRecord& r) {
    if (!r.layer || r.click_through) return;
    r.click_through = true;
    set_input_passthrough(r, true);
    hold_keys(r);
  }

  // Escape asks a layer that holds the keys to close, handled here so that it works
  // whatever its page does; the page sees the key too.
  static gboolean on_layer_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* r = static_cast<GtkWindowRecord*>(data);
    if (event->keyval != GDK_KEY_Escape || r->click_through) return FALSE;
    WindowEvent close{WindowEvent::Kind::close_requested, {}, {}};
    r->owner->report_window_event(std::string(r->label), close);
    return FALSE;
  }

  Status set_inner_size_impl(std::string_view label, SizeRequest size) override {
    GtkWindowRecord& r = record(label);
    double scale = size.unit == Unit::physical ? gtk_widget_get_scale_factor(r.window) : 1.0;
    int width = std::max(1, static_cast<int>(std::lround(size.width / scale)));
    int height = std::max(1, static_cast<int>(std::lround(size.height / scale)));
    r.pending_size = GtkPoint{width, height};
    if (!gtk_widget_get_mapped(r.window)) {
      // Off screen no window manager is involved: the window maps at this size.
      if (r.size_timer) g_source_remove(r.size_timer);
      apply_pending_size(&r);
    } else if (!r.size_timer) {
      r.size_timer = g_timeout_add(kSizeRequestMs, &GtkDesktop::apply_pending_size, &r);
    }
    return {};
  }

  static gboolean apply_pending_size(gpointer data) {
    auto& r = *static_cast<GtkWindowRecord*>(data);
    r.size_timer = 0;
    if (!r.pending_size) return G_SOURCE_REMOVE;
    const GtkPoint wanted = *r.pending_size;
    r.pending_size.reset();
    // A request that changes nothing sends nothing: each one is a message the window
    // manager must handle, and a window it answers with a configure.
    int current_width = 0, current_height = 0;
    gtk_window_get_size(GTK_WINDOW(r.window), &current_width, &current_height);
    if (r.requested_size == wanted && GtkPoint{current_width, current_height} == wanted) return G_SOURCE_REMOVE;
    r.requested_size = wanted;
    // A size set by the program takes effect even below the minimum size, which
    // holds for resizing by hand.
    apply_min_size(r, wanted.x, wanted.y);
    if (!gtk_window_get_resizable(GTK_WINDOW(r.window))) {
      gtk_widget_set_size_request(GTK_WIDGET(r.view), wanted.x, wanted.y);
    }
    gtk_window_resize(GTK_WINDOW(r.window), wanted.x, wanted.y);
    return G_SOURCE_REMOVE;
  }

  Status set_outer_position_impl(std::string_view label, PositionRequest position) override {
    GtkWindowRecord& r = record(label);
    double scale = position.unit == Unit::physical ? gtk_widget_get_scale_factor(r.window) : 1.0;
    const GtkPoint target{to_whole_pixels(position.x / scale), to_whole_pixels(position.y / scale)};
    r.wanted = target;
    if (gtk_widget_get_mapped(r.window) && r.placing == 0) {
      GtkPoint now;
      gtk_window_get_position(GTK_WINDOW(r.window), &now.x, &now.y);
      if (now == target) return {};
    }
    gtk_window_move(GTK_WINDOW(r.window), target.x, target.y);
    return {};
  }

  // A size asked for and not yet applied counts already.
  Result<PhysicalSize> inner_size_impl(std::string_view label) const override {
    const GtkWindowRecord& r = record(label);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(r.window), &width, &height);
    if (r.pending_size) width = r.pending_size->x, height = r.pending_size->y;
    int scale = gtk_widget_get_scale_factor(r.window);
    return PhysicalSize{static_cast<uint32_t>(width * scale), static_cast<uint32_t>(height * scale)};
  }

  Result<PhysicalSize> outer_size_impl(std::string_view label) const override {
    const GtkWindowRecord& r = record(label);
    GdkWindow* gdk_window = gtk_widget_get_window(r.window);
    if (!gdk_window || !gtk_widget_get_visible(r.window)) return inner_size_impl(label);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    int scale = gtk_widget_get_scale_factor(r.window);
    return PhysicalSize{static_cast<uint32_t>(frame.width * scale), static_cast<uint32_t>(frame.height * scale)};
  }

  Result<PhysicalPosition> outer_position_impl(std::string_view label) const override {
    const GtkWindowRecord& r = record(label);
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(r.window), &x, &y);
    int scale = gtk_widget_get_scale_factor(r.window);
    return PhysicalPosition{saturating_mul(x, scale), saturating_mul(y, scale)};
  }

  Result<double> scale_factor_impl(std::string_view label) const override {
    return static_cast<double>(gtk_widget_get_scale_factor(record(label).window));
  }

  // A see-through layer held back while the screen cannot show it counts as hidden.
  Result<bool> is_visible_impl(std::string_view label) const override {
    return static_cast<bool>(gtk_widget_get_visible(record(label).window));
  }

  Result<std::optional<Monitor>> current_monitor_impl(std::string_view label) const override {
    const GtkWindowRecord& r = record(label);
    GdkDisplay* display = gtk_widget_get_display(r.window);
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* gdk_window = gtk_widget_get_window(r.window); gdk_window && gtk_widget_get_visible(r.window)) {
      monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    } else {
      int x = 0, y = 0, width = 0, height = 0;
      gtk_window_get_position(GTK_WINDOW(r.window), &x, &y);
      gtk_window_get_size(GTK_WINDOW(r.window), &width, &height);
      monitor = gdk_display_get_monitor_at_point(display, x + width / 2, y + height / 2);
    }
    if (!monitor) return std::optional<Monitor>{};
    return std::optional<Monitor>{monitor_from(monitor, index_of(display, monitor))};
  }

  Result<std::vector<Monitor>> monitors_impl() const override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return fail("no display");
    std::vector<Monitor> monitors;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      monitors.push_back(monitor_from(gdk_display_get_monitor(display, i), i));
    }
    return monitors;
  }

  Result<std::optional<Monitor>> primary_monitor_impl() const override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return fail("no display");
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Without a declared primary monitor, the one that holds the screen origin.
    if (!monitor) monitor = gdk_display_get_monitor_at_point(display, 0, 0);
    if (!monitor) return std::optional<Monitor>{};
    return std::optional<Monitor>{monitor_from(monitor, index_of(display, monitor))};
  }

  Status eval_impl(std::string_view label, std::string_view script) override {
    webkit_web_view_evaluate_javascript(record(label).view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
  }

  // The message goes in as an argument of one unchanging function: a script per message
  // would leave each message's text and compiled code in the web process's code cache,
  // which holds megabytes of them after a live draft.
  Status post_message_impl(std::string_view label, std::string_view message_json) override {
    static constexpr char kReceive[] = "window.__QUOR_RECEIVE__ && window.__QUOR_RECEIVE__(JSON.parse(message));";
    std::string text(message_json);
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
      return fail("the message is not UTF-8");
    }
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "message", g_variant_new_string(text.c_str()));
    // Held here: the call takes a reference of its own, and a floating one left to it
    // would keep every message's copy.
    GVariant* held = g_variant_ref_sink(g_variant_dict_end(&arguments));
    webkit_web_view_call_async_javascript_function(record(label).view, kReceive, -1, held, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
    g_variant_unref(held);
    return {};
  }

  Status create_tray_impl(const TraySpec& tray) override {
    if (indicator_) return fail("the tray icon exists already");
    // The indicator takes its picture from an icon folder: write the PNG there.
    std::filesystem::path folder = options_.data_folder / "tray";
    std::string icon_name = "quor-tray-" + tray.id;
    // Like every file of the data folder: never written through whatever stands at its name.
    if (auto made = util::create_private_folders(folder); !made) return made;
    if (auto written = util::replace_file(folder / (icon_name + ".png"), tray.icon_png); !written) {
      return fail("cannot write the tray icon: " + written.error());
    }
    add_icon_search_path(folder);
    indicator_ = app_indicator_new_with_path(tray.id.c_str(), icon_name.c_str(),
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
    if (!indicator_) return fail("cannot create the tray icon");
    app_indicator_set_title(indicator_, tray.tooltip.c_str());
    GtkWidget* menu = gtk_menu_new();
    tray_items_.clear();
    for (const auto& item : tray.items) tray_items_.push_back(item.id);
    for (size_t i = 0; i < tray.items.size(); ++i) {
      GtkWidget* entry = gtk_menu_item_new_with_label(tray.items[i].text.c_str());
      g_object_set_data(G_OBJECT(entry), "quor-item", &tray_items_[i]);
      g_signal_connect(entry, "activate", G_CALLBACK(&GtkDesktop::on_tray_item), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    tray_host_ = session_has_tray_host();
    return {};
  }

  bool tray_host_present_impl() const override { return tray_host_; }
  bool shows_see_through_layers_impl() const override { return composited(); }

  // A tray host shows the indicator: a StatusNotifier host registered with the
  // session's watcher, or an XEmbed system tray for the indicator's fallback icon.
  static bool session_has_tray_host() {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
          g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
          G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
      g_object_unref(bus);
      bool registered = false;
      if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
      }
      if (registered) return true;
    }
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
  }

  void dispatch_impl(std::function<void()> task) override {
    bool schedule = false;
    {
      std::lock_guard lock(queue_mutex_);
      schedule = queue_.empty();
      queue_.push_back(std::move(task));
    }
    // One idle source drains the whole queue in order, however many threads post.
    if (schedule) g_idle_add(&GtkDesktop::run_queue, this);
  }

  int run_impl() override {
    if (!quit_requested_) gtk_main();
    if (restart_requested_) restart_process();  // runs the file the program started from
    return exit_code_;
  }

  void exit_impl(int code) override {
    exit_code_ = code;
    quit();
  }

  void restart_impl() override {
    restart_requested_ = true;
    quit();
  }

 private:
  static int saturating_mul(int value, int scale) {
    return to_whole_pixels(static_cast<double>(value) * scale);
  }

  static int index_of(GdkDisplay* display, GdkMonitor* monitor) {
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      if (gdk_display_get_monitor(display, i) == monitor) return i;
    }
    return 0;
  }

  // A view of a window still open, whose web process a new view joins.
  WebKitWebView* any_view() const { return records_.empty() ? nullptr : records_.begin()->second->view; }

  GtkWindowRecord& record(std::string_view label) { return *records_.find(label)->second; }
  const GtkWindowRecord& record(std::string_view label) const { return *records_.find(label)->second; }

  // Without a tray host the indicator falls back to a status icon of its own and
  // adds its icon folder to GTK's icon search path. The search for the folder in
  // that list (libayatana-appindicator3 0.5.92) only stops on a match and reads
  // past the end of the list when the folder is missing. With the folder already
  // in the list, the search stops on it and stays in bounds.
  static void add_icon_search_path(const std::filesystem::path& folder) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gchar** paths = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &paths, &count);
    bool present = false;
    for (gint i = 0; i < count && !present; ++i) present = folder.native() == paths[i];
    g_strfreev(paths);
    if (!present) gtk_icon_theme_append_search_path(theme, folder.c_str());
  }

  void set_default_icon_once() {
    if (icon_set_ || app_info().icon_png.empty()) return;
    icon_set_ = true;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const auto& png = app_info().icon_png;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
    }
    g_object_unref(loader);
  }

  static void apply_min_size(GtkWindowRecord& r, int width, int height) {
    if (!r.min_size) return;
    GdkGeometry hints{};
    hints.min_width = std::min(width, static_cast<int>(std::lround(r.min_size->width)));
    hints.min_height = std::min(height, static_cast<int>(std::lround(r.min_size->height)));
    gtk_window_set_geometry_hints(GTK_WINDOW(r.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }

  // An empty input shape lets every pointer event through to the window below. It
  // goes on the window itself and on what the X server stacks in its place: the
  // frame a reparenting window manager puts around it.
  static void set_input_passthrough(GtkWindowRecord& r, bool passthrough) {
    if (passthrough) {
      cairo_region_t* empty = cairo_region_create();
      gtk_widget_input_shape_combine_region(r.window, empty);
      cairo_region_destroy(empty);
    } else {
      gtk_widget_input_shape_combine_region(r.window, nullptr);
    }
    shape_frame(r);
  }

  // The top-level X window that holds the window: its frame under a reparenting
  // window manager, the window itself otherwise. None while it is not realized.
  static Window stacked_window(GtkWindowRecord& r) {
    GdkWindow* gdk_window = gtk_widget_get_window(r.window);
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return None;
    Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
    Window current = GDK_WINDOW_XID(gdk_window);
    for (;;) {
      Window root = None, parent = None;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display, current, &root, &parent, &children, &count)) return None;
      if (children) XFree(children);
      if (parent == root || parent == None) return current;
      current = parent;
    }
  }

  // Gives the frame the window's input region, then reads it back: a frame that still
  // takes the pointer is reported.
  static void shape_frame(GtkWindowRecord& r) {
    GdkWindow* gdk_window = gtk_widget_get_window(r.window);
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
    Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
    const Window frame = stacked_window(r);
    if (frame == None || frame == GDK_WINDOW_XID(gdk_window)) return;
    if (r.click_through) {
      XShapeCombineRectangles(display, frame, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    } else {
      XShapeCombineMask(display, frame, ShapeInput, 0, 0, None, ShapeSet);
    }
    int count = 0, ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(display, frame, ShapeInput, &count, &ordering);
    if (rectangles) XFree(rectangles);
    if (r.click_through && count != 0) {
      std::fprintf(stderr, "[window] %s: the window manager's frame still takes the pointer\n", r.label.c_str());
    }
  }

  static bool composited() { return gdk_screen_is_composited(gdk_screen_get_default()); }

  // Whether the view's page lies over a fully clear background: a see-through page
  // without a colour of its own (the badge layer).
  static bool clear_background(const GtkWindowRecord& r) { return r.transparent && !r.background; }

  // A see-through page without a colour of its own gets a clear background, and GL
  // compositing (see composite_with_gl) so that each of its frames starts from a
  // cleared surface. One with a colour (the overlay, the card preview) shows that
  // colour, also where the screen composites: over a fully clear background WebKit
  // without GL compositing paints a changed part of the page over what it drew there
  // before, while over an opaque colour every frame starts clean.
  static void apply_view_background(GtkWindowRecord& r) {
    static const GdkRGBA kClear{0, 0, 0, 0};
    const GdkRGBA* colour = nullptr;
    if (r.background) colour = &*r.background;
    else if (clear_background(r)) colour = &kClear;
    if (colour) webkit_web_view_set_background_color(r.view, colour);
  }

  static void paint_window_background(GtkWindowRecord& r) {
    char* colour = gdk_rgba_to_string(&*r.background);
    std::string css = std::string("window { background-color: ") + colour + "; }";
    g_free(colour);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(r.window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }

  // The pages share one web process, whose single thread matches fonts, lays out and
  // runs the scripts of every page it holds: the first window's page (the overlay) is
  // loaded alone, and the others once it has drawn a frame after its load, or when
  // their window is first shown, whichever comes first. A window created after that is
  // loaded at once.
  void lead_page(GtkWindowRecord& r) {
    lead_label_ = r.label;
    lead_draw_handler_ = g_signal_connect_after(r.view, "draw", G_CALLBACK(&GtkDesktop::on_lead_drawn), &r);
    // The other pages come however the lead's load goes (one that never finishes).
    held_pages_timer_ = g_timeout_add_seconds(kHeldPagesLatestSeconds, &GtkDesktop::on_held_pages_due, this);
    request_page(r);
  }

  void request_page(GtkWindowRecord& r) {
    if (r.page_requested) return;
    r.page_requested = true;
    webkit_web_view_load_uri(r.view, r.page_uri.c_str());
  }

  void request_held_pages() {
    if (lead_drawn_) return;
    lead_drawn_ = true;
    if (held_pages_timer_) g_source_remove(std::exchange(held_pages_timer_, 0));
    if (auto lead = records_.find(lead_label_); lead != records_.end() && lead_draw_handler_) {
      g_signal_handler_disconnect(lead->second->view, lead_draw_handler_);
    }
    lead_draw_handler_ = 0;
    for (auto& [label, record] : records_) request_page(*record);
  }

  // The lead's page has loaded: its next frame holds its first paint. A window off
  // screen draws none, and one on screen may be slow to: the others wait a moment at most.
  void lead_loaded(GtkWindowRecord& r) {
    if (lead_drawn_ || lead_loaded_) return;
    lead_loaded_ = true;
    if (!gtk_widget_get_mapped(r.window)) {
      request_held_pages();
      return;
    }
    if (held_pages_timer_) g_source_remove(held_pages_timer_);
    held_pages_timer_ = g_timeout_add(kHeldPagesAfterLoadMs, &GtkDesktop::on_held_pages_due, this);
  }

  static gboolean on_lead_drawn(GtkWidget*, cairo_t*, gpointer data) {
    GtkDesktop& self = *static_cast<GtkWindowRecord*>(data)->owner;
    if (self.lead_loaded_ && !self.lead_drawn_ && !self.held_pages_idle_) {
      // Out of the draw: loading a page is no work for the frame being drawn.
      self.held_pages_idle_ = g_idle_add(&GtkDesktop::on_lead_painted, &self);
    }
    return FALSE;
  }

  static gboolean on_lead_painted(gpointer data) {
    auto& self = *static_cast<GtkDesktop*>(data);
    self.held_pages_idle_ = 0;
    self.request_held_pages();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_held_pages_due(gpointer data) {
    auto& self = *static_cast<GtkDesktop*>(data);
    self.held_pages_timer_ = 0;
    self.request_held_pages();
    return G_SOURCE_REMOVE;
  }

  // Shows a window at its place. A see-through layer is held back while the screen
  // does not composite (it would black out the screen below it), with one line.
  void show_window(GtkWindowRecord& r) {
    if (r.layer && !composited()) {
      if (!r.held_back && !told_no_compositing_) {
        std::fprintf(stderr,
                     "[window] %s stays hidden: the screen has no compositing manager, so a see-through layer "
                     "would hide what lies below it\n",
                     r.label.c_str());
        told_no_compositing_ = true;
      }
      r.held_back = true;
      return;
    }
    r.held_back = false;
    request_page(r);
    if (gtk_widget_get_visible(r.window)) return;
    if (r.wanted) {
      // Asked again at each show: the window manager keeps a place given before the map.
      gtk_window_move(GTK_WINDOW(r.window), r.wanted->x, r.wanted->y);
      r.placing = kPlacingEvents;
    }
    gtk_widget_show(r.window);
  }

  static void on_composited_changed(GdkScreen*, gpointer data) {
    auto* self = static_cast<GtkDesktop*>(data);
    const bool now = composited();
    std::fprintf(stderr, "[window] the screen %s\n",
                 now ? "composites again: see-through windows are shown see-through"
                     : "stopped compositing: see-through windows get their opaque colour");
    if (now) self->told_no_compositing_ = false;
    for (auto& [label, record] : self->records_) {
      GtkWindowRecord& r = *record;
      apply_view_background(r);
      if (now && r.held_back) self->show_window(r);
      if (!now && r.layer && gtk_widget_get_visible(r.window)) {
        gtk_widget_hide(r.window);
        self->show_window(r);  // held back, with its line
      }
    }
  }

  void release(GtkWindowRecord& r) {
    if (r.settle_timer) g_source_remove(r.settle_timer);
    if (r.size_timer) g_source_remove(r.size_timer);
    g_signal_handlers_disconnect_by_data(r.content, &r);
    g_signal_handlers_disconnect_by_data(r.view, &r);
    g_signal_handlers_disconnect_by_data(r.window, &r);
    webkit_user_content_manager_unregister_script_message_handler(r.content, kHandlerName);
    gtk_widget_destroy(r.window);
    g_object_unref(r.content);
  }

  void quit() {
    quit_requested_ = true;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  static gboolean run_queue(gpointer data) {
    auto* self = static_cast<GtkDesktop*>(data);
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(self->queue_mutex_);
        if (self->queue_.empty()) return G_SOURCE_REMOVE;
        task = std::move(self->queue_.front());
        self->queue_.pop_front();
      }
      task();
    }
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkDesktop*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<Asset> asset;
    if (is_app_uri(uri) && self->options_.assets) asset = self->options_.assets(webkit_uri_scheme_request_get_path(request));
    if (!asset) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* bytes = new std::string(std::move(asset->bytes));
    GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer text) { delete static_cast<std::string*>(text); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    std::string mime = asset->content_type.substr(0, asset->content_type.find(';'));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* r = static_cast<GtkWindowRecord*>(data);
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    auto answer_page = [context, reply](std::string envelope) {
      JSCValue* answer = jsc_value_new_string(context, envelope.c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    // Measured before its text is copied out: a UTF-16 unit takes at least one byte.
    if (jsc_value_is_string(value) && string_units(value) > kMaxPageMessageBytes) {
      r->owner->refuse_large_page_message(std::move(answer_page));
      return TRUE;
    }
    std::string message;
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      message = text;
      g_free(text);
    }
    // Accepted only from the application's own page in this view's top frame: the
    // page's address is ours and the message carries the token that only the
    // script injected into the top frame knows.
    CallerInfo caller{r->label, is_app_uri(webkit_web_view_get_uri(r->view))};
    r->owner->receive_page_message(caller, r->token, message, std::move(answer_page));
    return TRUE;
  }

  // A string's length in UTF-16 units, read in its context without copying its text.
  static double string_units(JSCValue* text) {
    JSCValue* length_of = jsc_context_evaluate(jsc_value_get_context(text), "(function (s) { return s.length; })", -1);
    JSCValue* length = jsc_value_function_call(length_of, JSC_TYPE_VALUE, text, G_TYPE_NONE);
    const double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : HUGE_VAL;
    g_object_unref(length);
    g_object_unref(length_of);
    return units;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Nothing else ever loads in a view, a dropped file or link included; a web
    // link the user clicked opens in the system browser instead. Only a real click
    // counts: WebKit marks a link click a script made (a.click() in a loop) as no
    // user gesture, and such a page must not open browser tabs.
    webkit_policy_decision_ignore(decision);
    bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (link && webkit_navigation_action_is_user_gesture(action) && uri) (void)open_in_system_browser(uri);
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto* r = static_cast<GtkWindowRecord*>(data);
    // A hidden window has no place the user made (its position reads 0,0 or stale).
    if (!gtk_widget_get_mapped(widget)) return FALSE;
    if (r->click_through && !r->layer) shape_frame(*r);
    int scale = gtk_widget_get_scale_factor(widget);
    GtkPoint at;
    gtk_window_get_position(GTK_WINDOW(widget), &at.x, &at.y);
    PhysicalPosition position{saturating_mul(at.x, scale), saturating_mul(at.y, scale)};
    PhysicalSize size{static_cast<uint32_t>(event->width * scale), static_cast<uint32_t>(event->height * scale)};
    if (r->placing > 0) {
      if (r->wanted && at != *r->wanted) {
        // The window manager's placement at the map: neither reported nor kept.
        if (--r->placing == 0) r->last_position = position;  // it keeps its own place: take that quietly
        r->last_size = size;
        return FALSE;
      }
      r->placing = 0;
    }
    if (r->last_position != position) r->wanted = at;
    r->settling_position = position;
    r->settling_size = size;
    if (r->settle_timer) g_source_remove(r->settle_timer);
    r->settle_timer = g_timeout_add(kSettleMs, &GtkDesktop::report_settled, r);
    return FALSE;
  }

  static gboolean report_settled(gpointer data) {
    auto* r = static_cast<GtkWindowRecord*>(data);
    r->settle_timer = 0;
    const PhysicalPosition position = r->settling_position;
    const PhysicalSize size = r->settling_size;
    GtkDesktop* owner = r->owner;
    std::string label = r->label;
    bool moved = r->last_position != position;
    bool resized = r->last_size != size;
    r->last_position = position;
    r->last_size = size;
    if (resized) {
      WindowEvent resize{WindowEvent::Kind::resized, {}, size};
      owner->report_window_event(label, resize);
    }
    if (moved && owner->has_window(label)) {
      WindowEvent move{WindowEvent::Kind::moved, position, {}};
      owner->report_window_event(label, move);
    }
    return G_SOURCE_REMOVE;
  }

  // A window manager that placed the window elsewhere at the map is asked once more.
  static gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* r = static_cast<GtkWindowRecord*>(data);
    if (r->click_through && !r->layer) shape_frame(*r);
    if (!r->wanted) return FALSE;
    GtkPoint at;
    gtk_window_get_position(GTK_WINDOW(widget), &at.x, &at.y);
    if (at != *r->wanted) {
      gtk_window_move(GTK_WINDOW(widget), r->wanted->x, r->wanted->y);
      r->placing = kPlacingEvents;
    }
    return FALSE;
  }

  // The pages share one web process: its end reaches every view, and all of them are
  // loaded again together, after a delay that grows while the process keeps ending
  // (WebProcessRestart). One line says so; while the ends repeat, each window that can
  // still draw shows a native notice until its page is back.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* r = static_cast<GtkWindowRecord*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // What the ended page asked for ends with it: a layer it made take input (its
    // calibration) lets go of the pointer and the keyboard; the page comes back without.
    let_input_through(*r);
    if (!r->page_requested) return;
    GtkDesktop& self = *r->owner;
    self.reload_waiting_.insert(r->label);
    self.reload_loading_.erase(r->label);
    const auto delay = self.restart_.crashed_at(WebProcessRestart::Clock::now());
    if (!delay) {
      self.show_reload_notice(*r);
      return;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*delay).count();
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
    const int in_a_row = self.restart_.ends_in_a_row();
    std::string again = in_a_row > 1 ? " (" + std::to_string(in_a_row) + " times in a row)" : "";
    std::fprintf(stderr, "[window] the pages' web process %s%s; loading the pages again in %lld s\n", why,
                 again.c_str(), static_cast<long long>(seconds));
    self.reload_at_ = WebProcessRestart::Clock::now() + *delay;
    // The last reload's wait for a stalled page ends: this end has its own reload.
    if (self.reload_stall_timer_) g_source_remove(self.reload_stall_timer_);
    self.reload_stall_timer_ = 0;
    self.stalls_in_a_row_ = 0;
    for (auto& [label, record] : self.records_) self.show_reload_notice(*record);
    if (!self.countdown_timer_) self.countdown_timer_ = g_timeout_add_seconds(1, &GtkDesktop::count_down, &self);
    if (self.reload_timer_) g_source_remove(self.reload_timer_);
    self.reload_timer_ = g_timeout_add(static_cast<guint>(std::chrono::duration_cast<std::chrono::milliseconds>(*delay).count()),
                                       &GtkDesktop::reload_pages, &self);
  }

  static gboolean reload_pages(gpointer data) {
    auto& self = *static_cast<GtkDesktop*>(data);
    self.reload_timer_ = 0;
    // A relaunch of the web process that fails at once can end this process inside
    // WebKit: what the program keeps is written out before each one.
    self.prepare_pages_reload();
    for (const std::string& label : std::exchange(self.reload_waiting_, {})) {
      auto it = self.records_.find(label);
      if (it == self.records_.end()) continue;
      self.reload_loading_.insert(label);
      self.show_reload_notice(*it->second);
      webkit_web_view_load_uri(it->second->view, it->second->page_uri.c_str());
    }
    self.watch_for_stall();
    return G_SOURCE_REMOVE;
  }

  // Each reload has its own wait for a stalled page: a new reload replaces the last one's.
  void watch_for_stall() {
    if (reload_stall_timer_) g_source_remove(reload_stall_timer_);
    const auto limit = WebProcessRestart::stall_limit(stalls_in_a_row_);
    reload_stall_timer_ = g_timeout_add_seconds(static_cast<guint>(limit.count()), &GtkDesktop::reload_stalled_pages, this);
  }

  // The notice's countdown, once a second while a reload waits.
  static gboolean count_down(gpointer data) {
    auto& self = *static_cast<GtkDesktop*>(data);
    for (auto& [label, record] : self.records_) self.show_reload_notice(*record);
    if (self.reload_timer_) return G_SOURCE_CONTINUE;
    self.countdown_timer_ = 0;
    return G_SOURCE_REMOVE;
  }

  // A page whose load after the process's end has not finished in time is loaded again:
  // a load started while the new web process was still coming up can stall, and the
  // pages must always come back. Each time it stalls again the wait grows
  // (WebProcessRestart::stall_limit), so a process that was only stopped catches up.
  static gboolean reload_stalled_pages(gpointer data) {
    auto& self = *static_cast<GtkDesktop*>(data);
    self.reload_stall_timer_ = 0;
    if (self.reload_loading_.empty()) return G_SOURCE_REMOVE;
    ++self.stalls_in_a_row_;
    for (const std::string& label : self.reload_loading_) {
      auto it = self.records_.find(label);
      if (it == self.records_.end()) continue;
      std::fprintf(stderr, "[window] %s: its page has not loaded again yet; loading it once more\n", label.c_str());
      webkit_web_view_load_uri(it->second->view, it->second->page_uri.c_str());
    }
    self.watch_for_stall();
    return G_SOURCE_REMOVE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* r = static_cast<GtkWindowRecord*>(data);
    GtkDesktop& self = *r->owner;
    if (event == WEBKIT_LOAD_FINISHED && r->label == self.lead_label_) self.lead_loaded(*r);
    if (event != WEBKIT_LOAD_FINISHED || !self.reload_loading_.erase(r->label)) return;
    if (r->notice) gtk_widget_hide(r->notice);
    if (self.reload_loading_.empty() && self.reload_waiting_.empty()) {
      std::fprintf(stderr, "[window] the pages are loaded again\n");
      if (self.reload_stall_timer_) g_source_remove(self.reload_stall_timer_);
      self.reload_stall_timer_ = 0;
      self.stalls_in_a_row_ = 0;
    }
  }

  // The window's content: its view under a notice that stays hidden until needed. The
  // notice is an opaque panel over the whole window, its text at the top: while the page
  // is down the view draws nothing (see-through on a compositing screen, black without).
  static GtkWidget* with_notice(GtkWindowRecord& r) {
    GtkWidget* holder = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(holder), GTK_WIDGET(r.view));
    r.notice = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(r.notice), TRUE);
    gtk_label_set_xalign(GTK_LABEL(r.notice), 0);
    gtk_label_set_yalign(GTK_LABEL(r.notice), 0);
    gtk_widget_set_halign(r.notice, GTK_ALIGN_FILL);
    gtk_widget_set_valign(r.notice, GTK_ALIGN_FILL);
    GtkCssProvider* look = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        look, "label { padding: 14px 16px; color: #f3f4f6; background-color: rgb(14,17,24); }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(r.notice), GTK_STYLE_PROVIDER(look),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(look);
    gtk_widget_set_no_show_all(r.notice, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(holder), r.notice);
    gtk_widget_show(holder);
    return holder;
  }

  // Shown only once the process has ended more than once in a row: a single end is
  // mended within a second, before anyone could read it.
  // The notice counts down while the reload waits, and says the page is loading after.
  void show_reload_notice(GtkWindowRecord& r) {
    if (!r.notice || restart_.ends_in_a_row() < 2) return;
    const bool waiting = reload_waiting_.contains(r.label);
    if (!waiting && !reload_loading_.contains(r.label)) return;
    std::string text = "Quor's pages stopped " + std::to_string(restart_.ends_in_a_row()) + " times in a row; ";
    if (waiting) {
      text += "they load again in " +
              std::to_string(WebProcessRestart::seconds_left(WebProcessRestart::Clock::now(), reload_at_)) + " s.";
    } else {
      text += "loading them again…";
    }
    gtk_label_set_text(GTK_LABEL(r.notice), text.c_str());
    gtk_widget_show(r.notice);
  }

  // The user's own clicks and key presses (a page's scripts make none of these).
  static gboolean on_user_input(GtkWidget*, GdkEvent*, gpointer data) {
    auto* r = static_cast<GtkWindowRecord*>(data);
    r->owner->report_user_action(r->label);
    return FALSE;  // the page gets the event as before
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* r = static_cast<GtkWindowRecord*>(data);
    WindowEvent close{WindowEvent::Kind::close_requested, {}, {}};
    r->owner->report_window_event(std::string(r->label), close);
    return TRUE;  // kept when prevented; otherwise the close has already destroyed it
  }

  static void on_tray_item(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<GtkDesktop*>(data);
    auto* id = static_cast<std::string*>(g_object_get_data(G_OBJECT(item), "quor-item"));
    if (id) self->report_tray_item(*id);
  }

  GtkDesktopOptions options_;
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

}  // namespace

Result<std::unique_ptr<Desktop>> make_gtk_desktop(GtkDesktopOptions options) {
  auto desktop = std::make_unique<GtkDesktop>(std::move(options));
  if (auto started = desktop->start(); !started) return fail(started.error());
  return std::unique_ptr<Desktop>(std::move(desktop));
}

Status save_screenshot(const std::filesystem::path& png) {
  GdkWindow* root = gdk_get_default_root_window();
  if (!root) return fail("no screen");
  GdkPixbuf* picture =
      gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!picture) return fail("cannot read the screen");
  GErrorText error;
  bool saved = gdk_pixbuf_save(picture, png.c_str(), "png", &error.error, nullptr);
  g_object_unref(picture);
  if (!saved) return fail("cannot save the screenshot: " + error.text());
  return {};
}

void quit_on_terminal_signals(int interrupt_fd, std::function<void()> quit) {
  static std::function<void()> on_signal;
  on_signal = std::move(quit);
  const auto handle = [](gpointer) -> gboolean {
    if (on_signal) std::exchange(on_signal, nullptr)();
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, handle, nullptr);
  // SIGINT waits, blocked, on `interrupt_fd`; a thread that a library started with it
  // unblocked takes it through the handler instead (which also replaces an inherited
  // "ignore").
  g_unix_signal_add(SIGINT, handle, nullptr);
  g_unix_fd_add(
      interrupt_fd, G_IO_IN,
      [](gint fd, GIOCondition, gpointer) -> gboolean {
        if (!util::read_terminal_interrupt(fd)) return G_SOURCE_CONTINUE;
        if (on_signal) std::exchange(on_signal, nullptr)();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace quor::platform

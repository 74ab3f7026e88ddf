// The windows: made with their web view and bridge, shown, placed, sized, and their
// moves and sizes reported once they settle.

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/bridge_script.h"
#include "platform/gtk/gtk_desktop_class.h"
#include "platform/gtk/layer_input.h"
#include "platform/gtk/page_bridge.h"
#include "platform/gtk/web_views.h"

namespace quor::platform::gtk {
namespace {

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

}  // namespace

Status GtkDesktop::create_window_impl(const WindowOptions& options) {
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

void GtkDesktop::destroy_window_impl(std::string_view label) {
  auto it = records_.find(label);
  if (it == records_.end()) return;
  release(*it->second);
  records_.erase(it);
  if (label == lead_label_) request_held_pages();
}

Status GtkDesktop::show_impl(std::string_view label) {
  show_window(record(label));
  return {};
}

Status GtkDesktop::hide_impl(std::string_view label) {
  GtkWindowRecord& r = record(label);
  r.held_back = false;
  gtk_widget_hide(r.window);
  return {};
}

Status GtkDesktop::focus_impl(std::string_view label) {
  GtkWindowRecord& r = record(label);
  GtkWidget* window = r.window;
  show_window(r);
  gtk_window_present_with_time(GTK_WINDOW(window), GDK_CURRENT_TIME);
  return {};
}

Status GtkDesktop::set_always_on_top_impl(std::string_view label, bool on_top) {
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

Status GtkDesktop::set_inner_size_impl(std::string_view label, SizeRequest size) {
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

gboolean GtkDesktop::apply_pending_size(gpointer data) {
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

Status GtkDesktop::set_outer_position_impl(std::string_view label, PositionRequest position) {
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
Result<PhysicalSize> GtkDesktop::inner_size_impl(std::string_view label) const {
  const GtkWindowRecord& r = record(label);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(r.window), &width, &height);
  if (r.pending_size) width = r.pending_size->x, height = r.pending_size->y;
  int scale = gtk_widget_get_scale_factor(r.window);
  return PhysicalSize{static_cast<uint32_t>(width * scale), static_cast<uint32_t>(height * scale)};
}

Result<PhysicalSize> GtkDesktop::outer_size_impl(std::string_view label) const {
  const GtkWindowRecord& r = record(label);
  GdkWindow* gdk_window = gtk_widget_get_window(r.window);
  if (!gdk_window || !gtk_widget_get_visible(r.window)) return inner_size_impl(label);
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk_window, &frame);
  int scale = gtk_widget_get_scale_factor(r.window);
  return PhysicalSize{static_cast<uint32_t>(frame.width * scale), static_cast<uint32_t>(frame.height * scale)};
}

Result<PhysicalPosition> GtkDesktop::outer_position_impl(std::string_view label) const {
  const GtkWindowRecord& r = record(label);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(r.window), &x, &y);
  int scale = gtk_widget_get_scale_factor(r.window);
  return PhysicalPosition{saturating_mul(x, scale), saturating_mul(y, scale)};
}

Result<double> GtkDesktop::scale_factor_impl(std::string_view label) const {
  return static_cast<double>(gtk_widget_get_scale_factor(record(label).window));
}

// A see-through layer held back while the screen cannot show it counts as hidden.
Result<bool> GtkDesktop::is_visible_impl(std::string_view label) const {
  return static_cast<bool>(gtk_widget_get_visible(record(label).window));
}

Result<std::optional<Monitor>> GtkDesktop::current_monitor_impl(std::string_view label) const {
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

Result<std::vector<Monitor>> GtkDesktop::monitors_impl() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no display");
  std::vector<Monitor> monitors;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    monitors.push_back(monitor_from(gdk_display_get_monitor(display, i), i));
  }
  return monitors;
}

Result<std::optional<Monitor>> GtkDesktop::primary_monitor_impl() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no display");
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Without a declared primary monitor, the one that holds the screen origin.
  if (!monitor) monitor = gdk_display_get_monitor_at_point(display, 0, 0);
  if (!monitor) return std::optional<Monitor>{};
  return std::optional<Monitor>{monitor_from(monitor, index_of(display, monitor))};
}

int GtkDesktop::saturating_mul(int value, int scale) {
  return to_whole_pixels(static_cast<double>(value) * scale);
}

int GtkDesktop::index_of(GdkDisplay* display, GdkMonitor* monitor) {
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    if (gdk_display_get_monitor(display, i) == monitor) return i;
  }
  return 0;
}

void GtkDesktop::set_default_icon_once() {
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

void GtkDesktop::apply_min_size(GtkWindowRecord& r, int width, int height) {
  if (!r.min_size) return;
  GdkGeometry hints{};
  hints.min_width = std::min(width, static_cast<int>(std::lround(r.min_size->width)));
  hints.min_height = std::min(height, static_cast<int>(std::lround(r.min_size->height)));
  gtk_window_set_geometry_hints(GTK_WINDOW(r.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
}

// A see-through page without a colour of its own gets a clear background, and GL
// compositing (see composite_with_gl) so that each of its frames starts from a
// cleared surface. One with a colour (the overlay, the card preview) shows that
// colour, also where the screen composites: over a fully clear background WebKit
// without GL compositing paints a changed part of the page over what it drew there
// before, while over an opaque colour every frame starts clean.
void GtkDesktop::apply_view_background(GtkWindowRecord& r) {
  static const GdkRGBA kClear{0, 0, 0, 0};
  const GdkRGBA* colour = nullptr;
  if (r.background) colour = &*r.background;
  else if (clear_background(r)) colour = &kClear;
  if (colour) webkit_web_view_set_background_color(r.view, colour);
}

void GtkDesktop::paint_window_background(GtkWindowRecord& r) {
  char* colour = gdk_rgba_to_string(&*r.background);
  std::string css = std::string("window { background-color: ") + colour + "; }";
  g_free(colour);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(r.window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// Shows a window at its place. A see-through layer is held back while the screen
// does not composite (it would black out the screen below it), with one line.
void GtkDesktop::show_window(GtkWindowRecord& r) {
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

void GtkDesktop::on_composited_changed(GdkScreen*, gpointer data) {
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

void GtkDesktop::release(GtkWindowRecord& r) {
  if (r.settle_timer) g_source_remove(r.settle_timer);
  if (r.size_timer) g_source_remove(r.size_timer);
  g_signal_handlers_disconnect_by_data(r.content, &r);
  g_signal_handlers_disconnect_by_data(r.view, &r);
  g_signal_handlers_disconnect_by_data(r.window, &r);
  webkit_user_content_manager_unregister_script_message_handler(r.content, kHandlerName);
  gtk_widget_destroy(r.window);
  g_object_unref(r.content);
}

gboolean GtkDesktop::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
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

gboolean GtkDesktop::report_settled(gpointer data) {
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
gboolean GtkDesktop::on_map(GtkWidget* widget, GdkEvent*, gpointer data) {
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

// The user's own clicks and key presses (a page's scripts make none of these).
gboolean GtkDesktop::on_user_input(GtkWidget*, GdkEvent*, gpointer data) {
  auto* r = static_cast<GtkWindowRecord*>(data);
  r->owner->report_user_action(r->label);
  return FALSE;  // the page gets the event as before
}

gboolean GtkDesktop::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* r = static_cast<GtkWindowRecord*>(data);
  WindowEvent close{WindowEvent::Kind::close_requested, {}, {}};
  r->owner->report_window_event(std::string(r->label), close);
  return TRUE;  // kept when prevented; otherwise the close has already destroyed it
}

}  // namespace quor::platform::gtk

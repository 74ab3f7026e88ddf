#include "platform/gtk/layer_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; the name is ours (util/result.h)

#include <cstdio>

#include "platform/gtk/gtk_desktop_class.h"

namespace quor::platform::gtk {
namespace {

// The top-level X window that holds the window: its frame under a reparenting
// window manager, the window itself otherwise. None while it is not realized.
Window stacked_window(GtkWindowRecord& r) {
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

}  // namespace

void set_input_passthrough(GtkWindowRecord& r, bool passthrough) {
  if (passthrough) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(r.window, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(r.window, nullptr);
  }
  shape_frame(r);
}

void shape_frame(GtkWindowRecord& r) {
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

void hold_keys(GtkWindowRecord& r) {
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

bool let_input_through(GtkWindowRecord& r) {
  if (!r.layer || r.click_through) return false;
  r.click_through = true;
  set_input_passthrough(r, true);
  hold_keys(r);
  return true;
}

void GtkDesktop::report_input_released(const std::string& label) {
  dispatch([this, label] {
    WindowEvent released{WindowEvent::Kind::input_released, {}, {}};
    report_window_event(label, released);
  });
}

Status GtkDesktop::set_click_through_impl(std::string_view label, bool click_through) {
  GtkWindowRecord& r = record(label);
  r.click_through = click_through;
  set_input_passthrough(r, click_through);
  if (r.layer) hold_keys(r);
  return {};
}

gboolean GtkDesktop::on_layer_mapped(GtkWidget*, GdkEvent*, gpointer data) {
  hold_keys(*static_cast<GtkWindowRecord*>(data));
  return FALSE;
}

// A layer off screen holds nothing, and comes back passing every click and key
// through: it takes input again only when asked anew. Its handler hears of it.
gboolean GtkDesktop::on_layer_unmapped(GtkWidget*, GdkEvent*, gpointer data) {
  auto& r = *static_cast<GtkWindowRecord*>(data);
  r.holds_keys = false;
  if (let_input_through(r)) r.owner->report_input_released(r.label);
  return FALSE;
}

// Escape asks a layer that holds the keys to close, handled here so that it works
// whatever its page does; the page sees the key too.
gboolean GtkDesktop::on_layer_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* r = static_cast<GtkWindowRecord*>(data);
  if (event->keyval != GDK_KEY_Escape || r->click_through) return FALSE;
  WindowEvent close{WindowEvent::Kind::close_requested, {}, {}};
  r->owner->report_window_event(std::string(r->label), close);
  return FALSE;
}

}  // namespace quor::platform::gtk

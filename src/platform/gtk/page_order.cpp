// The order in which the pages load into their shared web process.

#include <utility>

#include "platform/gtk/gtk_desktop_class.h"

namespace quor::platform::gtk {

// The pages share one web process, whose single thread matches fonts, lays out and
// runs the scripts of every page it holds: the first window's page (the overlay) is
// loaded alone, and the others once it has drawn a frame after its load, or when
// their window is first shown, whichever comes first. A window created after that is
// loaded at once.
void GtkDesktop::lead_page(GtkWindowRecord& r) {
  lead_label_ = r.label;
  lead_draw_handler_ = g_signal_connect_after(r.view, "draw", G_CALLBACK(&GtkDesktop::on_lead_drawn), &r);
  // The other pages come however the lead's load goes (one that never finishes).
  held_pages_timer_ = g_timeout_add_seconds(kHeldPagesLatestSeconds, &GtkDesktop::on_held_pages_due, this);
  request_page(r);
}

void GtkDesktop::request_page(GtkWindowRecord& r) {
  if (r.page_requested) return;
  r.page_requested = true;
  webkit_web_view_load_uri(r.view, r.page_uri.c_str());
}

void GtkDesktop::request_held_pages() {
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
void GtkDesktop::lead_loaded(GtkWindowRecord& r) {
  if (lead_drawn_ || lead_loaded_) return;
  lead_loaded_ = true;
  if (!gtk_widget_get_mapped(r.window)) {
    request_held_pages();
    return;
  }
  if (held_pages_timer_) g_source_remove(held_pages_timer_);
  held_pages_timer_ = g_timeout_add(kHeldPagesAfterLoadMs, &GtkDesktop::on_held_pages_due, this);
}

gboolean GtkDesktop::on_lead_drawn(GtkWidget*, cairo_t*, gpointer data) {
  GtkDesktop& self = *static_cast<GtkWindowRecord*>(data)->owner;
  if (self.lead_loaded_ && !self.lead_drawn_ && !self.held_pages_idle_) {
    // Out of the draw: loading a page is no work for the frame being drawn.
    self.held_pages_idle_ = g_idle_add(&GtkDesktop::on_lead_painted, &self);
  }
  return FALSE;
}

gboolean GtkDesktop::on_lead_painted(gpointer data) {
  auto& self = *static_cast<GtkDesktop*>(data);
  self.held_pages_idle_ = 0;
  self.request_held_pages();
  return G_SOURCE_REMOVE;
}

gboolean GtkDesktop::on_held_pages_due(gpointer data) {
  auto& self = *static_cast<GtkDesktop*>(data);
  self.held_pages_timer_ = 0;
  self.request_held_pages();
  return G_SOURCE_REMOVE;
}

}  // namespace quor::platform::gtk

// The crash guard: the pages are loaded again after their web process ended, by the
// policy of WebProcessRestart, with a native notice and its countdown while the ends
// repeat.

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/gtk/gtk_desktop_class.h"
#include "platform/gtk/layer_input.h"

namespace quor::platform::gtk {

// The pages share one web process: its end reaches every view, and all of them are
// loaded again together, after a delay that grows while the process keeps ending
// (WebProcessRestart). One line says so; while the ends repeat, each window that can
// still draw shows a native notice until its page is back.
void GtkDesktop::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* r = static_cast<GtkWindowRecord*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // What the ended page asked for ends with it: a layer it made take input (its
  // calibration) lets go of the pointer and the keyboard; the page comes back without.
  if (let_input_through(*r)) r->owner->report_input_released(r->label);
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

gboolean GtkDesktop::reload_pages(gpointer data) {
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
void GtkDesktop::watch_for_stall() {
  if (reload_stall_timer_) g_source_remove(reload_stall_timer_);
  const auto limit = WebProcessRestart::stall_limit(stalls_in_a_row_);
  reload_stall_timer_ = g_timeout_add_seconds(static_cast<guint>(limit.count()), &GtkDesktop::reload_stalled_pages, this);
}

// The notice's countdown, once a second while a reload waits.
gboolean GtkDesktop::count_down(gpointer data) {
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
gboolean GtkDesktop::reload_stalled_pages(gpointer data) {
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

void GtkDesktop::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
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
GtkWidget* GtkDesktop::with_notice(GtkWindowRecord& r) {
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
void GtkDesktop::show_reload_notice(GtkWindowRecord& r) {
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

}  // namespace quor::platform::gtk

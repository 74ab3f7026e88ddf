#include "platform/gtk/gtk_desktop.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <utility>

#include "platform/gtk/glib_error.h"
#include "platform/gtk/gtk_desktop_class.h"
#include "platform/gtk/page_bridge.h"
#include "platform/gtk/sandbox_probe.h"
#include "platform/process_image.h"
#include "util/file_replace.h"
#include "util/helper_environment.h"
#include "util/terminal_interrupt.h"
#include "util/unicode.h"

namespace quor::platform {
namespace gtk {

GtkDesktop::~GtkDesktop() {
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

Status GtkDesktop::start() {
  const auto base = options_.data_folder / "webview";
  // The pages' stored data is the user's alone; WebKit fills folders that already exist.
  for (const char* part : {"data", "cache", "helper-cache"}) (void)util::create_private_folders(base / part);
  // The cache folder of the web processes (and of this one): WebKit's sandbox lets the
  // web process read and write parts of the user's cache folder, which holds other
  // programs' files. Set before GLib first reads it; the programs opened for the user
  // get the user's own.
  util::replace_for_helper_processes("XDG_CACHE_HOME", (base / "helper-cache").c_str());
  // Tried beside GTK's set-up, which takes far longer.
  SandboxProbe sandbox = SandboxProbe::start();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    (void)sandbox.finish();
    return fail("cannot open the X11 display");
  }
  // WebKit reads its folders' names as UTF-8: one that is not (a home folder named in
  // another encoding) comes out empty, and WebKit then fills folders named after the
  // program in the working folder, wherever that is. There the pages keep their data in
  // memory only.
  WebKitWebsiteDataManager* data = nullptr;
  if (util::is_valid_utf8(base.native())) {
    data = webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(), "base-cache-directory",
                                           (base / "cache").c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
    std::fprintf(stderr, "[window] the pages keep no data on disk: the data folder's name is not UTF-8\n");
  }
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

void GtkDesktop::dispatch_impl(std::function<void()> task) {
  bool schedule = false;
  {
    std::lock_guard lock(queue_mutex_);
    schedule = queue_.empty();
    queue_.push_back(std::move(task));
  }
  // One idle source drains the whole queue in order, however many threads post.
  if (schedule) g_idle_add(&GtkDesktop::run_queue, this);
}

int GtkDesktop::run_impl() {
  if (!quit_requested_) gtk_main();
  if (restart_requested_) restart_process();  // runs the file the program started from
  return exit_code_;
}

void GtkDesktop::exit_impl(int code) {
  exit_code_ = code;
  quit();
}

void GtkDesktop::restart_impl() {
  restart_requested_ = true;
  quit();
}

void GtkDesktop::quit() {
  quit_requested_ = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

gboolean GtkDesktop::run_queue(gpointer data) {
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

}  // namespace gtk

Result<std::unique_ptr<Desktop>> make_gtk_desktop(GtkDesktopOptions options) {
  auto desktop = std::make_unique<gtk::GtkDesktop>(std::move(options));
  if (auto started = desktop->start(); !started) return fail(started.error());
  return std::unique_ptr<Desktop>(std::move(desktop));
}

Status save_screenshot(const std::filesystem::path& png) {
  GdkWindow* root = gdk_get_default_root_window();
  if (!root) return fail("no screen");
  GdkPixbuf* picture =
      gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!picture) return fail("cannot read the screen");
  gtk::GErrorText error;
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

#include "platform/gtk/tray.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; the name is ours (util/result.h)
#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "platform/gtk/gtk_desktop_class.h"
#include "util/file_replace.h"

namespace quor::platform::gtk {

void add_icon_search_path(const std::filesystem::path& folder) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool present = false;
  for (gint i = 0; i < count && !present; ++i) present = folder.native() == paths[i];
  g_strfreev(paths);
  if (!present) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

bool session_has_tray_host() {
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

Status GtkDesktop::create_tray_impl(const TraySpec& tray) {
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

void GtkDesktop::on_tray_item(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<GtkDesktop*>(data);
  auto* id = static_cast<std::string*>(g_object_get_data(G_OBJECT(item), "quor-item"));
  if (id) self->report_tray_item(*id);
}

}  // namespace quor::platform::gtk

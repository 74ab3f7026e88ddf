#pragma once

#include <filesystem>

namespace quor::platform::gtk {

// Without a tray host the indicator falls back to a status icon of its own and
// adds its icon folder to GTK's icon search path. The search for the folder in
// that list (libayatana-appindicator3 0.5.92) only stops on a match and reads
// past the end of the list when the folder is missing. With the folder already
// in the list, the search stops on it and stays in bounds.
void add_icon_search_path(const std::filesystem::path& folder);

// A tray host shows the indicator: a StatusNotifier host registered with the
// session's watcher, or an XEmbed system tray for the indicator's fallback icon.
bool session_has_tray_host();

}  // namespace quor::platform::gtk

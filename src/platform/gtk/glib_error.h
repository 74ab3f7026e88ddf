#pragma once

#include <glib.h>

#include <string>

namespace quor::platform::gtk {

// Holds a GError a GLib call may fill, and frees it.
struct GErrorText {
  GError* error = nullptr;
  ~GErrorText() {
    if (error) g_error_free(error);
  }
  std::string text() const { return error ? error->message : "unknown error"; }
};

}  // namespace quor::platform::gtk

#pragma once

#include <memory>
#include <string>

#include "platform/headless/headless_desktop.h"

namespace quor::platform {

// The desktop layer for page tests: windows are in-memory records as in the
// headless backend, and each window's page is served to a real browser by a
// loopback HTTP server, from the same asset source as the desktop backend. The
// bridge travels over HTTP: requests as POST, events and page scripts as
// server-sent events. Each window has its own address under a random token, so
// the caller's window is known from the address the server handed out, never from
// the page; requests are accepted only from the server's own origin.
class BrowserDesktop : public HeadlessDesktop {
 public:
  explicit BrowserDesktop(AssetSource assets);
  ~BrowserDesktop() override;

  // Listens on 127.0.0.1 (port 0: any free port).
  Status start(int port = 0);
  void stop();
  int port() const;
  std::string origin() const;  // "http://127.0.0.1:<port>"
  // The address of a window's page, for a browser tab to open.
  Result<std::string> window_url(std::string_view label) const;

 protected:
  Status create_window_impl(const WindowOptions& options) override;
  void destroy_window_impl(std::string_view label) override;
  Status eval_impl(std::string_view label, std::string_view script) override;
  Status post_message_impl(std::string_view label, std::string_view message_json) override;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace quor::platform

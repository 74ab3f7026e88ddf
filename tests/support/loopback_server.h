#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quor::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct RecordedRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // without the query
  std::string query;   // the raw text after "?", empty without one
  HeaderList headers;  // sorted by name: the server library does not keep their order
  std::string body;

  // The first value of a header (name compared without regard to case); empty when absent.
  std::string header(std::string_view name) const;
};

struct ScriptedReply {
  int status = 200;
  HeaderList headers;  // a body without a Content-Type header is sent as text/plain
  std::string body;
};

enum class LoopbackScheme {
  http,
  // TLS with a certificate made at start-up and signed by itself, which no client
  // that verifies certificates accepts unless told to trust certificate_pem(): for
  // tests that verification is on, and for tests of https-only clients.
  https_self_signed,
};

// An HTTP server on 127.0.0.1 at a free port, running from construction to
// destruction, for tests of code that talks to remote services. Replies are scripted
// per method and exact path; any other request is answered 404. Every request is
// recorded. All calls are safe while requests are being served.
class LoopbackServer {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  // Throws std::runtime_error when it cannot start.
  explicit LoopbackServer(LoopbackScheme scheme = LoopbackScheme::http);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https), with no slash at the end.
  std::string base_url() const;
  // The TLS certificate in PEM form (empty over plain http), for a client that is
  // told to trust it: verification stays on and still checks the host.
  const std::string& certificate_pem() const { return certificate_pem_; }

  // The reply to `method` `path`; a later call for the same route replaces it.
  void on(const std::string& method, const std::string& path, ScriptedReply reply);
  // A reply computed per request (called on a server thread).
  void on(const std::string& method, const std::string& path, Handler handler);
  // A redirect to `location` (a full address, or a path on this server).
  void redirect(const std::string& method, const std::string& path, const std::string& location, int status = 302);
  // The request waits, without an answer, until release_stalls() or the server stops;
  // then `reply` is sent. Tests of a client's time limit use a short client limit.
  void stall(const std::string& method, const std::string& path, ScriptedReply reply = {});
  // Lets every stalled request, waiting now or arriving later, go on.
  void release_stalls();
  // A 200 reply of `bytes` bytes streamed in 64 KiB pieces, with a Content-Length
  // header when `announce_length`, else chunked (so only the streamed size can tell).
  void huge_body(const std::string& method, const std::string& path, std::size_t bytes, bool announce_length);
  // How many body bytes of huge_body replies the server has handed to the network.
  std::size_t huge_bytes_sent() const { return huge_bytes_sent_; }

  // Every request so far, in the order they arrived.
  std::vector<RecordedRequest> requests() const;
  // Blocks until at least `count` requests have arrived (stalled ones included).
  void wait_for_requests(std::size_t count) const;

 private:
  struct Route;
  void dispatch(const httplib::Request& request, httplib::Response& response);
  void wait_while_stalled();

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string scheme_;
  std::string certificate_pem_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable released_;
  mutable std::condition_variable request_arrived_;
  bool stalls_released_ = false;
  bool stopping_ = false;
  std::map<std::string, std::shared_ptr<Route>> routes_;  // key: method + " " + path
  std::vector<RecordedRequest> requests_;
  std::atomic<std::size_t> huge_bytes_sent_{0};
};

}  // namespace quor::testing

#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quor::util {

enum class HttpMethod { get, post };

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

struct HttpReply;

// Sees each piece of the body as it arrives, after it has been added to the reply's
// body; `reply` already holds the status and the headers. Answering false stops the
// transfer, which then fails with "transfer stopped by the receiver".
using HttpChunkObserver = std::function<bool(const HttpReply& reply, std::string_view chunk)>;

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url;                                              // a full http:// or https:// address
  std::vector<HttpHeader> headers;                              // sent in this order (a User-Agent is one of them)
  std::string body;                                             // POST only; a GET with a body is refused
  std::chrono::milliseconds time_limit{30'000};                 // the whole exchange; must be positive
  std::optional<std::chrono::milliseconds> connect_time_limit;  // connection set-up alone
  // Fails a stalled transfer: less than one byte a second over this many seconds.
  std::optional<std::chrono::seconds> stall_time_limit;
  std::size_t max_reply_bytes = 16 * 1024 * 1024;  // cap on the body; exactly this many pass
  bool follow_redirects = false;                   // at most 5 hops; never from https down to http
  // A body over the cap is normally an error. With this set it gives the reply instead,
  // its body cut at the cap and `body_over_cap` set, for callers that judge the status
  // before the size. The transfer still stops at the cap.
  bool over_cap_is_reply = false;
  // Called on the sending thread for every piece of the body, for progress reports.
  HttpChunkObserver on_chunk;
};

struct HttpReply {
  long status = 0;
  std::vector<HttpHeader> headers;  // of the final reply, in order, names as received
  std::string body;                 // exactly as received (no content decoding)
  bool body_over_cap = false;       // only with `over_cap_is_reply`: the body was cut at the cap

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Sends one request and waits for the reply. Every status the server answers with
// is a reply (callers decide what 404 or 503 mean); an error is a refused request,
// a transport failure, a timeout ("request timed out: ...") or a body over the cap
// ("reply exceeds N bytes"). Implementations must allow concurrent calls.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual Result<HttpReply> send(const HttpRequest& request) = 0;
};

// The real transport over libcurl: one fresh connection per request, TLS
// certificates and host names always verified, only http and https, no cookies and
// no content decoding. Stateless, so one instance may serve every thread.
class CurlTransport final : public HttpTransport {
 public:
  CurlTransport();
  // For tests only: also trust this PEM certificate (a loopback server's own).
  // Verification stays on; the certificate must still match the host.
  explicit CurlTransport(std::string extra_trusted_certificate_pem);
  Result<HttpReply> send(const HttpRequest& request) override;

 private:
  std::string extra_trusted_certificate_pem_;
};

// A process-wide CurlTransport for callers that are not given another transport.
HttpTransport& default_http_transport();

}  // namespace quor::util

#include "util/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "util/ascii_text.h"

namespace quor::util {
namespace {

// Together, the reply's header lines may not exceed this.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;
constexpr long kMaxRedirects = 5;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;

void ensure_curl_global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl could not be initialised");
  });
}

std::string_view trim_blanks(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The scheme of the address, lower-cased, or an error when it does not parse.
Result<std::string> url_scheme(const std::string& url) {
  CurlUrl parsed(curl_url());
  if (!parsed) return fail("out of memory");
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return fail("invalid URL: " + url);
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return fail("invalid URL: " + url);
  std::string result(scheme);
  curl_free(scheme);
  return result;
}

// A header line may not smuggle a second header or a second request into the message.
Status check_header(const HttpHeader& header) {
  auto forbidden = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  bool bad_name = header.name.empty() || std::ranges::any_of(header.name, [&](char c) {
                    return forbidden(c) || c == ':' || c == ' ' || c == '\t';
                  });
  if (bad_name || std::ranges::any_of(header.value, forbidden)) {
    return fail("invalid HTTP header: " + header.name);
  }
  return {};
}

Status check_request(const HttpRequest& request) {
  auto scheme = url_scheme(request.url);
  if (!scheme) return fail(scheme.error());
  if (*scheme != "http" && *scheme != "https") return fail("unsupported URL scheme: " + *scheme);
  if (request.time_limit.count() <= 0) return fail("the request has no time limit");
  if (request.method == HttpMethod::get && !request.body.empty()) return fail("a GET request carries no body");
  for (const auto& header : request.headers) {
    if (auto ok = check_header(header); !ok) return ok;
  }
  return {};
}

// What the callbacks collect while the transfer runs.
struct Transfer {
  CURL* curl = nullptr;
  const HttpChunkObserver* on_chunk = nullptr;
  bool stopped_by_receiver = false;
  std::size_t max_body = 0;
  bool body_too_large = false;
  bool headers_too_large = false;
  std::size_t header_bytes = 0;
  HttpReply reply;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  size_t length = size * count;
  if (length > transfer.max_body - transfer.reply.body.size()) {
    transfer.body_too_large = true;
    transfer.reply.body.append(data, transfer.max_body - transfer.reply.body.size());
    return 0;  // anything but `length` aborts the transfer at once
  }
  transfer.reply.body.append(data, length);
  if (transfer.on_chunk != nullptr && *transfer.on_chunk) {
    if (transfer.reply.status == 0) curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &transfer.reply.status);
    if (!(*transfer.on_chunk)(transfer.reply, std::string_view(data, length))) {
      transfer.stopped_by_receiver = true;
      return 0;
    }
  }
  return length;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  size_t length = size * count;
  transfer.header_bytes += length;
  if (transfer.header_bytes > kMaxHeaderBytes) {
    transfer.headers_too_large = true;
    return 0;
  }
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A status line starts a new reply (after a redirect or a 100 Continue): only
    // the headers of the final one are kept.
    transfer.reply.headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.reply.headers.push_back(
        {std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1)))});
  }
  return length;
}

std::string describe(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (auto extra = trim_blanks(detail); !extra.empty()) text += ": " + std::string(extra);
  return text;
}

}  // namespace

std::optional<std::string_view> HttpReply::header(std::string_view name) const {
  for (const auto& header : headers) {
    if (equals_ignoring_ascii_case(header.name, name)) return header.value;
  }
  return std::nullopt;
}

CurlTransport::CurlTransport() { ensure_curl_global_init(); }

CurlTransport::CurlTransport(std::string extra_trusted_certificate_pem)
    : extra_trusted_certificate_pem_(std::move(extra_trusted_certificate_pem)) {
  ensure_curl_global_init();
}

Result<HttpReply> CurlTransport::send(const HttpRequest& request) {
  if (auto ok = check_request(request); !ok) return fail(ok.error());
  const bool https = url_scheme(request.url).value() == "https";

  CurlHandle curl(curl_easy_init());
  if (!curl) return fail("could not create an HTTP transfer");
  CURL* h = curl.get();
  char error_detail[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.curl = h;
  transfer.on_chunk = &request.on_chunk;
  transfer.max_body = request.max_reply_bytes;

  // Header lines in the caller's order. "Name;" sends a header with an empty value,
  // and "Name:" removes a header that libcurl would add by itself.
  CurlList headers;
  bool out_of_memory = false;
  auto add_line = [&](const std::string& line) {
    curl_slist* list = curl_slist_append(headers.get(), line.c_str());
    if (list == nullptr) {
      out_of_memory = true;
      return;
    }
    (void)headers.release();  // `list` is the same list, now one line longer
    headers.reset(list);
  };
  bool has_content_type = false;
  for (const auto& header : request.headers) {
    add_line(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    has_content_type = has_content_type || equals_ignoring_ascii_case(header.name, "Content-Type");
  }
  add_line("Expect:");
  if (request.method == HttpMethod::post && !has_content_type) add_line("Content-Type:");
  if (out_of_memory) return fail("out of memory");

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_blob extra_ca{extra_trusted_certificate_pem_.data(), extra_trusted_certificate_pem_.size(), CURL_BLOB_NOCOPY};
  if (!extra_trusted_certificate_pem_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &extra_ca);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM for timeouts: needed with threads
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
  if (request.connect_time_limit) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<std::int64_t>(1, request.connect_time_limit->count())));
  }
  if (request.stall_time_limit) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<std::int64_t>(1, request.stall_time_limit->count())));
  }
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_reply_bytes));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_detail);
  if (request.method == HttpMethod::post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  CURLcode code = curl_easy_perform(h);
  if (transfer.stopped_by_receiver) return fail("transfer stopped by the receiver");
  if (transfer.body_too_large || code == CURLE_FILESIZE_EXCEEDED) {
    if (!request.over_cap_is_reply || transfer.headers_too_large) {
      return fail("reply exceeds " + std::to_string(request.max_reply_bytes) + " bytes");
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.reply.status);
    transfer.reply.body_over_cap = true;
    return std::move(transfer.reply);
  }
  if (transfer.headers_too_large) return fail("reply headers exceed " + std::to_string(kMaxHeaderBytes) + " bytes");
  if (code == CURLE_OPERATION_TIMEDOUT) return fail("request timed out: " + describe(code, error_detail));
  if (code != CURLE_OK) return fail(describe(code, error_detail));

  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.reply.status);
  return std::move(transfer.reply);
}

HttpTransport& default_http_transport() {
  static CurlTransport transport;
  return transport;
}

}  // namespace quor::util

#include "util/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/loopback_server.h"

namespace quor::util {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::ScriptedReply;

HttpRequest get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.time_limit = 5s;
  return request;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Accepts one connection on 127.0.0.1, keeps the request exactly as it came over the
// wire, and answers 200 with an empty body. The loopback server cannot show the
// order of request headers; this can.
class RawCapture {
 public:
  RawCapture() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("raw capture: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve_one(); });
  }
  ~RawCapture() {
    thread_.join();
    ::close(listener_);
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // Valid once the request has been answered.
  const std::string& request() const { return request_; }

 private:
  void serve_one() {
    int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    // The head, then as many body bytes as Content-Length announces.
    size_t wanted = std::string::npos;
    while (request_.size() < wanted) {
      ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request_.append(buffer, static_cast<size_t>(got));
      if (wanted != std::string::npos) continue;
      if (auto head_end = request_.find("\r\n\r\n"); head_end != std::string::npos) {
        size_t body_length = 0;
        if (auto at = request_.find("Content-Length: "); at < head_end) {
          body_length = std::stoul(request_.substr(at + 16, 20));
        }
        wanted = head_end + 4 + body_length;
      }
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(connection);
  }

  int listener_ = -1;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

TEST(HttpClient, GetReturnsStatusHeadersAndBodyAndSendsWhatWasAsked) {
  LoopbackServer server;
  server.on("GET", "/card_ratings/data",
            ScriptedReply{200, {{"Content-Type", "application/json"}, {"X-Trace", "abc"}}, "[1,2]"});
  HttpRequest request = get(server.base_url() + "/card_ratings/data?expansion=BLB&format=PremierDraft");
  request.headers = {{"User-Agent", "quor/0.1"}};

  auto reply = CurlTransport().send(request);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "[1,2]");
  EXPECT_EQ(reply->header("x-trace"), "abc");  // looked up without regard to case
  EXPECT_EQ(reply->header("Content-Type"), "application/json");
  EXPECT_FALSE(reply->header("Set-Cookie"));

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/card_ratings/data");
  EXPECT_EQ(seen[0].query, "expansion=BLB&format=PremierDraft");
  EXPECT_EQ(seen[0].header("User-Agent"), "quor/0.1");
  EXPECT_EQ(seen[0].header("Accept-Encoding"), "");  // no content decoding asked for
}

TEST(HttpClient, PostSendsHeadersInTheGivenOrderAndNothingUnasked) {
  RawCapture capture;
  HttpRequest request;
  request.method = HttpMethod::post;
  request.url = capture.url("/cards/collection");
  request.time_limit = 5s;
  request.headers = {{"User-Agent", "quor/0.1 (local draft card reviews)"},
                     {"Accept", "application/json;q=0.9,*/*;q=0.8"},
                     {"Content-Type", "application/json"}};
  request.body = std::string(2 * 1024 * 1024, 'x');  // large enough that libcurl would ask "Expect: 100-continue"

  auto reply = CurlTransport().send(request);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200);

  const std::string& raw = capture.request();
  EXPECT_TRUE(raw.starts_with("POST /cards/collection HTTP/1.1\r\n")) << raw.substr(0, 200);
  auto user_agent = raw.find("\r\nUser-Agent: quor/0.1 (local draft card reviews)\r\n");
  auto accept = raw.find("\r\nAccept: application/json;q=0.9,*/*;q=0.8\r\n");
  auto content_type = raw.find("\r\nContent-Type: application/json\r\n");
  ASSERT_NE(user_agent, std::string::npos);
  ASSERT_NE(accept, std::string::npos);
  ASSERT_NE(content_type, std::string::npos);
  EXPECT_LT(user_agent, accept);
  EXPECT_LT(accept, content_type);
  EXPECT_FALSE(contains(raw, "Expect:"));
  EXPECT_TRUE(raw.ends_with("\r\n\r\n" + request.body));
}

TEST(HttpClient, PostWithoutContentTypeSendsNone) {
  RawCapture capture;
  HttpRequest request;
  request.method = HttpMethod::post;
  request.url = capture.url("/upload");
  request.time_limit = 5s;
  request.body = "a=1";
  ASSERT_TRUE(CurlTransport().send(request));
  EXPECT_FALSE(contains(capture.request(), "Content-Type"));
  EXPECT_TRUE(capture.request().ends_with("\r\n\r\na=1"));
}

TEST(HttpClient, ErrorStatusesAreRepliesNotErrors) {
  LoopbackServer server;
  server.on("GET", "/busy", ScriptedReply{503, {}, "try later"});
  server.on("GET", "/empty", ScriptedReply{204, {}, ""});
  struct Case {
    const char* path;
    long status;
    const char* body;
  };
  for (const auto& c : {Case{"/busy", 503, "try later"}, Case{"/empty", 204, ""}, Case{"/nowhere", 404, "not found"}}) {
    auto reply = CurlTransport().send(get(server.base_url() + c.path));
    ASSERT_TRUE(reply) << c.path << ": " << reply.error();
    EXPECT_EQ(reply->status, c.status) << c.path;
    EXPECT_EQ(reply->body, c.body) << c.path;
  }
}

TEST(HttpClient, RefusesBadRequestsBeforeAnyTraffic) {
  LoopbackServer server;
  server.on("GET", "/x", ScriptedReply{});
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    HttpRequest request;
    const char* error;
  };
  std::vector<Case> cases;
  cases.push_back({get("ftp://" + host + "/x"), "unsupported URL scheme: ftp"});
  cases.push_back({get("file:///etc/passwd"), "unsupported URL scheme: file"});
  cases.push_back({get("gopher://" + host + "/x"), "unsupported URL scheme"});
  cases.push_back({get("not a url"), "invalid URL"});
  cases.push_back({get(""), "invalid URL"});
  HttpRequest injected = get(server.base_url() + "/x");
  injected.headers = {{"User-Agent", "quor\r\nX-Evil: 1"}};
  cases.push_back({injected, "invalid HTTP header"});
  HttpRequest bad_name = get(server.base_url() + "/x");
  bad_name.headers = {{"Bad Name", "1"}};
  cases.push_back({bad_name, "invalid HTTP header"});
  HttpRequest get_with_body = get(server.base_url() + "/x");
  get_with_body.body = "{}";
  cases.push_back({get_with_body, "GET request carries no body"});
  HttpRequest no_limit = get(server.base_url() + "/x");
  no_limit.time_limit = 0ms;
  cases.push_back({no_limit, "no time limit"});

  for (const auto& c : cases) {
    auto reply = CurlTransport().send(c.request);
    ASSERT_FALSE(reply) << c.request.url;
    EXPECT_TRUE(contains(reply.error(), c.error)) << reply.error();
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, TimeLimitEndsAStalledExchange) {
  LoopbackServer server;
  server.stall("GET", "/slow");
  HttpRequest request = get(server.base_url() + "/slow");
  request.time_limit = 200ms;
  auto reply = CurlTransport().send(request);
  ASSERT_FALSE(reply);
  EXPECT_TRUE(contains(reply.error(), "timed out")) << reply.error();
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, StalledReplyArrivesOnceReleased) {
  LoopbackServer server;
  server.stall("GET", "/held", ScriptedReply{200, {}, "at last"});
  Result<HttpReply> reply = fail("not sent");
  std::thread client([&] { reply = CurlTransport().send(get(server.base_url() + "/held")); });
  server.wait_for_requests(1);
  server.release_stalls();
  client.join();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->body, "at last");
}

TEST(HttpClient, StallLimitEndsATransferThatStopsMoving) {
  LoopbackServer server;
  server.stall("GET", "/slow");
  HttpRequest request = get(server.base_url() + "/slow");
  request.time_limit = 30s;
  request.stall_time_limit = 1s;
  auto reply = CurlTransport().send(request);
  ASSERT_FALSE(reply);
  EXPECT_TRUE(contains(reply.error(), "timed out")) << reply.error();
}

TEST(HttpClient, ReplyOfExactlyTheCapPassesOneMoreByteFails) {
  LoopbackServer server;
  server.on("GET", "/four", ScriptedReply{200, {}, "abcd"});
  struct Case {
    size_t cap;
    bool passes;
  };
  for (const auto& c : {Case{4, true}, Case{3, false}, Case{100, true}}) {
    HttpRequest request = get(server.base_url() + "/four");
    request.max_reply_bytes = c.cap;
    auto reply = CurlTransport().send(request);
    EXPECT_EQ(reply.has_value(), c.passes) << "cap " << c.cap;
    if (!reply) {
      EXPECT_EQ(reply.error(), "reply exceeds " + std::to_string(c.cap) + " bytes");
    }
  }
}

TEST(HttpClient, OversizeBodyIsAbortedWhileStreaming) {
  constexpr size_t kServed = 128u << 20;
  constexpr size_t kCap = 1u << 20;
  for (bool announce_length : {false, true}) {
    LoopbackServer server;
    server.huge_body("GET", "/huge", kServed, announce_length);
    HttpRequest request = get(server.base_url() + "/huge");
    request.time_limit = 30s;
    request.max_reply_bytes = kCap;
    auto reply = CurlTransport().send(request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "reply exceeds 1048576 bytes");
    // The client hung up early: the server got rid of little more than the cap
    // plus what the socket buffers hold, never the whole body.
    EXPECT_LT(server.huge_bytes_sent(), kServed / 4) << "announce_length " << announce_length;
  }
}

// Callers that judge the status before the size get the reply, cut at the cap and
// flagged, whether or not the server announced the length.
TEST(HttpClient, OverCapBodyCanComeBackAsAFlaggedReply) {
  for (bool announce_length : {false, true}) {
    LoopbackServer server;
    server.on("GET", "/missing", ScriptedReply{404, {}, std::string(1000, 'x')});
    server.huge_body("GET", "/huge", 8u << 20, announce_length);
    for (const char* path : {"/missing", "/huge"}) {
      HttpRequest request = get(server.base_url() + path);
      request.max_reply_bytes = 256;
      request.over_cap_is_reply = true;
      auto reply = CurlTransport().send(request);
      ASSERT_TRUE(reply) << path << ": " << reply.error();
      EXPECT_EQ(reply->status, std::string_view(path) == "/missing" ? 404 : 200) << path;
      EXPECT_TRUE(reply->body_over_cap) << path;
      EXPECT_LE(reply->body.size(), 256u) << path;
    }
    HttpRequest fits = get(server.base_url() + "/missing");
    fits.max_reply_bytes = 1000;
    fits.over_cap_is_reply = true;
    auto whole = CurlTransport().send(fits);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->body_over_cap);
    EXPECT_EQ(whole->body.size(), 1000u);
  }
}

TEST(HttpClient, RedirectsAreRepliesUnlessFollowingIsAsked) {
  LoopbackServer server;
  server.redirect("GET", "/old", "/new", 301);
  server.on("GET", "/new", ScriptedReply{200, {{"X-Final", "yes"}}, "moved here"});

  auto plain = CurlTransport().send(get(server.base_url() + "/old"));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->status, 301);
  EXPECT_EQ(plain->header("Location"), "/new");
  ASSERT_EQ(server.requests().size(), 1u);  // the target was not fetched

  HttpRequest follow = get(server.base_url() + "/old");
  follow.follow_redirects = true;
  auto followed = CurlTransport().send(follow);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "moved here");
  EXPECT_EQ(followed->header("X-Final"), "yes");
  EXPECT_FALSE(followed->header("Location"));  // only the final reply's headers
  EXPECT_EQ(server.requests().back().path, "/new");
}

TEST(HttpClient, RedirectLoopEndsWithAnError) {
  LoopbackServer server;
  server.redirect("GET", "/loop", "/loop");
  HttpRequest request = get(server.base_url() + "/loop");
  request.follow_redirects = true;
  auto reply = CurlTransport().send(request);
  ASSERT_FALSE(reply);
  EXPECT_LE(server.requests().size(), 6u);
}

TEST(HttpClient, SelfSignedCertificateIsRefused) {
  LoopbackServer server(testing::LoopbackScheme::https_self_signed);
  server.on("GET", "/manifest.json", ScriptedReply{200, {}, "{}"});
  auto reply = CurlTransport().send(get(server.base_url() + "/manifest.json"));
  ASSERT_FALSE(reply);
  EXPECT_TRUE(contains(reply.error(), "certificate")) << reply.error();
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, ClosedPortIsATransportError) {
  std::string url;
  {
    LoopbackServer gone;
    url = gone.base_url() + "/x";
  }
  auto reply = CurlTransport().send(get(url));
  ASSERT_FALSE(reply);
  EXPECT_FALSE(reply.error().empty());
  EXPECT_FALSE(contains(reply.error(), "timed out")) << reply.error();
}

TEST(HttpClient, ServesManyThreadsAtOnce) {
  LoopbackServer server;
  server.on("POST", "/echo", [](const testing::RecordedRequest& request) {
    return ScriptedReply{200, {}, request.body};
  });
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  std::atomic<int> matched{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        HttpRequest request = get(server.base_url() + "/echo");
        request.method = HttpMethod::post;
        request.body = std::to_string(t) + "-" + std::to_string(i);
        auto reply = default_http_transport().send(request);
        if (reply && reply->body == request.body) ++matched;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(matched, kThreads * kEach);
  EXPECT_EQ(server.requests().size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace quor::util

// The loopback page server of the browser backend, driven by a plain HTTP client:
// how pages are served, how events are framed on the event stream, and requests
// arriving from several connections while the main loop runs.
#include "platform/browser/browser_desktop.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace quor::platform {
namespace {

using nlohmann::json;

// The data of every message on an event stream, read as a browser reads it: lines
// end with CR LF, LF or CR; "data:" lines add to the message; a blank line ends it.
std::vector<std::string> stream_messages(std::string_view stream) {
  std::vector<std::string> messages;
  std::string data;
  bool has_data = false;
  size_t at = 0;
  while (at < stream.size()) {
    size_t end = stream.find_first_of("\r\n", at);
    if (end == std::string_view::npos) break;  // an unfinished line
    std::string_view line = stream.substr(at, end - at);
    at = end + (stream.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (line.empty()) {
      if (has_data) messages.push_back(data);
      data.clear();
      has_data = false;
    } else if (line.starts_with("data:")) {
      std::string_view value = line.substr(5);
      if (value.starts_with(' ')) value.remove_prefix(1);
      if (has_data) data += '\n';
      data += value;
      has_data = true;
    }
  }
  return messages;
}

// Sends the head of a request on a fresh connection, none of the body it announces,
// and gives the status line of the reply (empty when none came within 20 seconds,
// the guard of a server that waits for the body).
std::string status_after_head_only(int port, const std::string& head) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval guard{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
    char buffer[512];
    while (reply.find("\r\n") == std::string::npos) {
      ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      reply.append(buffer, static_cast<size_t>(got));
    }
  }
  ::close(fd);
  return reply.substr(0, reply.find("\r\n"));
}

class PageServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.create_window(window("main", "index.html")));
    ASSERT_TRUE(desktop.create_window(window("dashboard", "bare.html")));
    ASSERT_TRUE(desktop.start());
    for (const char* label : {"main", "dashboard"}) {
      auto url = desktop.window_url(label);
      ASSERT_TRUE(url);
      // "http://127.0.0.1:<port>/w/<token>/<page>": the window's folder on the server.
      std::string path = url->substr(desktop.origin().size());
      folders[label] = path.substr(0, path.rfind('/') + 1);
    }
    desktop.set_access_rules(AccessRules().allow_commands({"main", "dashboard"}));
    desktop.set_command_handler([](const CommandRequest& request) -> std::optional<CommandResult> {
      if (request.name == "whoami") return json(request.caller.window_label).dump();
      return std::nullopt;
    });
  }

  static WindowOptions window(std::string label, std::string page) {
    WindowOptions options;
    options.label = std::move(label);
    options.page = std::move(page);
    return options;
  }

  static std::optional<Asset> serve(std::string_view path) {
    if (path == "/index.html") return Asset{"<!doctype html><html><head><title>x</title></head><body></body></html>", "text/html"};
    if (path == "/bare.html") return Asset{"<!DOCTYPE html>\n<title>bare</title><p>no head element", "text/html"};
    return std::nullopt;
  }

  httplib::Client client() const { return httplib::Client("127.0.0.1", desktop.port()); }

  BrowserDesktop desktop{&PageServer::serve};
  std::map<std::string, std::string> folders;
};

TEST_F(PageServer, TheBridgeGoesIntoTheHeadAndNeverBeforeTheDoctype) {
  auto with_head = client().Get(folders["main"] + "index.html");
  ASSERT_TRUE(with_head);
  EXPECT_TRUE(with_head->body.starts_with("<!doctype html><html><head><script>")) << with_head->body.substr(0, 80);

  // A page without a head element keeps its doctype first, or the browser would
  // render it in quirks mode.
  auto bare = client().Get(folders["dashboard"] + "bare.html");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->body.starts_with("<!DOCTYPE html>")) << bare->body.substr(0, 80);
  EXPECT_NE(bare->body.find("window.__QUOR__"), std::string::npos);
  EXPECT_TRUE(bare->body.ends_with("<title>bare</title><p>no head element"));
}

TEST_F(PageServer, EveryEventArrivesWholeOnTheStreamWhateverWhitespaceItsPayloadHolds) {
  std::mutex mutex;
  std::condition_variable changed;
  std::string received;
  bool connected = false;
  std::thread reader([&] {
    client().Get(folders["main"] + "__quor/events", [&](const char* data, size_t length) {
      std::lock_guard lock(mutex);
      received.append(data, length);
      connected = true;
      changed.notify_all();
      return received.find("\"last\"") == std::string::npos;
    });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return connected; });
  }
  // JSON allows carriage returns, line feeds and tabs between its tokens.
  const std::vector<std::string> payloads = {"{\r\"seq\":1}", "{\n\"seq\":2}", "{\r\n\"seq\":3}", "[1,\t2]", "\"last\""};
  for (const auto& payload : payloads) ASSERT_TRUE(desktop.emit("draft-update", payload));
  reader.join();

  std::vector<json> events;
  for (const auto& message : stream_messages(received)) events.push_back(json::parse(message, nullptr, false));
  ASSERT_EQ(events.size(), payloads.size()) << received;
  for (size_t i = 0; i < payloads.size(); ++i) {
    ASSERT_FALSE(events[i].is_discarded()) << i;
    EXPECT_EQ(events[i]["event"], "draft-update");
    EXPECT_EQ(events[i]["payload"], json::parse(payloads[i])) << i;
  }
}

TEST_F(PageServer, ABridgeRequestIsTurnedAwayBeforeItsBodyIsRead) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(desktop.port()) + "\r\n";
  const std::string huge = "Content-Length: 1500000000\r\n\r\n";
  struct Case {
    std::string path;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"/w/00000000000000000000000000000000/__quor/invoke", "HTTP/1.1 404 Not Found"},  // no such window
      {folders["main"] + "__quor/invoke", "HTTP/1.1 413 Payload Too Large"},           // over the cap
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_after_head_only(desktop.port(), "POST " + c.path + " HTTP/1.1\r\n" + host + huge), c.status)
        << c.path;
  }
}

TEST_F(PageServer, RequestsFromSeveralConnectionsAreAnsweredWhileTheLoopRunsAndEmits) {
  constexpr int kClients = 6;
  constexpr int kCalls = 15;
  std::vector<std::string> answers[kClients];
  std::thread coordinator([&] {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        const std::string label = c % 2 ? "main" : "dashboard";
        httplib::Client http = client();
        for (int i = 0; i < kCalls; ++i) {
          auto response = http.Post(folders[label] + "__quor/invoke", {{"Origin", desktop.origin()}},
                                    R"({"cmd":"whoami","args":{}})", "application/json");
          answers[c].push_back(response ? response->body : "no response");
        }
      });
    }
    std::thread emitter([&] {
      for (int i = 0; i < 50; ++i) EXPECT_TRUE(desktop.emit("activity-update", json(i).dump()));
    });
    for (auto& thread : clients) thread.join();
    emitter.join();
    desktop.exit(0);
  });
  EXPECT_EQ(desktop.run(), 0);
  coordinator.join();

  for (int c = 0; c < kClients; ++c) {
    const std::string label = c % 2 ? "main" : "dashboard";
    ASSERT_EQ(answers[c].size(), size_t{kCalls});
    for (const auto& answer : answers[c]) {
      EXPECT_EQ(answer, R"({"ok":true,"value":")" + label + R"("})") << "the caller is the window of the address";
    }
  }
}

}  // namespace
}  // namespace quor::platform

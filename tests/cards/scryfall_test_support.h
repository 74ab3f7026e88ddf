#pragma once

// Helpers shared by the card-service tests: a transport that records what the code hands
// to the HTTP client (header order included, which the loopback server cannot show) and
// can stand in a failure, the real reply fixtures, and a collector of diagnostic lines.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cards/scryfall_requests.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "util/http_client.h"

namespace quor::cards::testing {

// Passes every request to the real libcurl transport (so it reaches the loopback
// server), keeping a copy; with `failure` set, answers that error instead.
class RecordingTransport final : public util::HttpTransport {
 public:
  Result<util::HttpReply> send(const util::HttpRequest& request) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(request);
    if (failure) return fail(*failure);
    return curl_.send(request);
  }

  std::vector<util::HttpRequest> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  std::optional<std::string> failure;

 private:
  mutable std::mutex mutex_;
  util::CurlTransport curl_;
  std::vector<util::HttpRequest> sent_;
};

// The card service on a network that drops every packet: each request is held until
// the gate opens (then answered 404, or by `answer`). What each request asked for, and on which thread,
// is kept. A test whose worker may still be inside send() when the test ends keeps the
// transport alive past it (a static).
class GatedTransport final : public util::HttpTransport {
 public:
  Result<util::HttpReply> send(const util::HttpRequest& request) override {
    std::unique_lock lock(mutex_);
    sent_.push_back(request);
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    ++answered_;
    changed_.notify_all();
    if (answer) return answer(request);
    util::HttpReply reply;
    reply.status = 404;
    return reply;
  }

  // Answers in place of the 404 once the gate is open; set before the first request.
  std::function<Result<util::HttpReply>(const util::HttpRequest&)> answer;

  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait_for_requests(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sent_.size() >= count; });
  }
  void wait_until_all_answered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return answered_ == sent_.size(); });
  }
  std::size_t held() const {
    std::lock_guard lock(mutex_);
    return sent_.size() - answered_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  std::vector<util::HttpRequest> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::size_t answered_ = 0;
  std::vector<util::HttpRequest> sent_;
  std::vector<std::thread::id> threads_;
};

// An endpoint aimed at `server` through `transport`, collecting diagnostics in `lines`.
inline ScryfallEndpoint loopback_endpoint(const quor::testing::LoopbackServer& server, RecordingTransport& transport,
                                          std::vector<std::string>* lines = nullptr) {
  ScryfallEndpoint endpoint;
  endpoint.transport = &transport;
  endpoint.api_base = server.base_url();
  endpoint.diagnostics = [lines](std::string_view line) {
    if (lines != nullptr) lines->emplace_back(line);
  };
  return endpoint;
}

// A real reply of the card service from tests/data/cards/scryfall.
inline std::string scryfall_fixture(std::string_view name) {
  return quor::testing::TempDir::read(std::string(QUOR_TEST_DATA_DIR) + "/cards/scryfall/" + std::string(name));
}

// A collection reply holding the given card objects and missing names.
inline std::string collection_reply(const std::vector<std::string>& cards,
                                    const std::vector<std::string>& not_found = {}) {
  std::string body = R"({"object":"list","not_found":[)";
  for (size_t i = 0; i < not_found.size(); ++i) {
    if (i > 0) body += ',';
    body += R"({"name":")" + not_found[i] + R"("})";
  }
  body += R"(],"data":[)";
  for (size_t i = 0; i < cards.size(); ++i) {
    if (i > 0) body += ',';
    body += cards[i];
  }
  return body + "]}";
}

inline quor::testing::ScriptedReply json_reply(std::string body, int status = 200) {
  return {.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

inline std::vector<util::HttpHeader> collection_headers(std::string_view user_agent, std::string_view accept) {
  return {{"User-Agent", std::string(user_agent)},
          {"Accept", std::string(accept)},
          {"Content-Type", "application/json"}};
}

}  // namespace quor::cards::testing

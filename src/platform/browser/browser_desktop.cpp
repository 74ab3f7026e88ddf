#include "platform/browser/browser_desktop.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bridge_script.h"

namespace quor::platform {
namespace {

// How long a request waits for the main thread to answer it.
constexpr auto kAnswerTimeout = std::chrono::seconds(30);
// The largest bridge request a page may send; real ones are a few kilobytes.
constexpr std::size_t kMaxInvokeBytes = kMaxPageMessageBytes;

// Whether a Content-Length header announces more than `cap` bytes (or is not a number).
bool declared_length_over(const std::string& length, std::size_t cap) {
  if (length.size() > 12) return true;
  std::size_t value = 0;
  for (char c : length) {
    if (c < '0' || c > '9') return true;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value > cap;
}

// How long a request waits for the page's earlier requests to arrive before it is
// handed on anyway (an earlier one may have been cancelled by the page).
constexpr auto kOrderWait = std::chrono::seconds(2);

// How often an idle event stream sends a comment, so a closed tab is noticed.
constexpr auto kKeepAlive = std::chrono::seconds(5);

// The transport of the browser bridge: POST for requests, an event stream for
// events and page scripts. Addresses are relative to the window's own folder.
constexpr std::string_view kTransport = R"js(function (receive) {
  const found = /^\/w\/[^/]+\//.exec(location.pathname);
  const base = found ? found[0] : '/';
  let markReady;
  const ready = new Promise(function (resolve) { markReady = resolve; });
  const page = Math.random().toString(36).slice(2) + Date.now().toString(36);
  let sent = 0;
  const source = new EventSource(base + '__quor/events');
  source.onopen = function () { markReady(); };
  source.onmessage = function (e) {
    let message;
    try { message = JSON.parse(e.data); } catch (error) { return; }
    if (message && message.kind === 'eval' && typeof message.script === 'string') {
      // As a script element carrying this load's nonce, not eval: the pages' content
      // policy allows only their own script files, which the server widens by that
      // nonce for this load alone (a desktop view runs such scripts outside the policy).
      const script = document.createElement('script');
      script.nonce = '@NONCE@';
      script.textContent = 'try {\n' + message.script + '\n} catch (error) { console.error(error); }';
      document.head.appendChild(script);
      script.remove();
    } else {
      receive(message);
    }
  };
  return {
    ready: ready,
    // Each request carries this page's name and its place in the page's order, so
    // the server hands them on in the order they were made, as a desktop view's
    // message channel does, though they travel on several connections.
    send: function (body) {
      const headers = { 'Content-Type': 'application/json', 'X-Quor-Page': page, 'X-Quor-Seq': String(sent++) };
      return fetch(base + '__quor/invoke', { method: 'POST', headers: headers, body: body })
        .then(function (response) { return response.json(); });
    },
  };
})js";

std::string random_token() {
  std::random_device device;
  std::string token;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token += kHex[device() % 16];
  return token;
}

// One server-sent event; a message with line breaks becomes several data lines.
// The stream ends a line at CR LF, LF or a lone CR, so all three split here: a CR
// left inside a data line would cut the message short in the page.
std::string sse_frame(std::string_view message) {
  std::string frame;
  size_t start = 0;
  for (;;) {
    size_t end = message.find_first_of("\r\n", start);
    frame += "data: ";
    frame += message.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    frame += '\n';
    if (end == std::string_view::npos) break;
    start = end + (message.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  frame += '\n';
  return frame;
}

// Lets scripts carrying `nonce` run under the page's content policy, if it has one:
// the bridge hands the page's scripts on as script elements with that nonce.
std::string with_script_nonce(std::string html, std::string_view nonce) {
  static constexpr std::string_view kPolicy = "http-equiv=\"Content-Security-Policy\" content=\"";
  size_t policy = html.find(kPolicy);
  if (policy == std::string::npos) return html;
  size_t end = html.find('"', policy + kPolicy.size());
  size_t scripts = html.find("script-src ", policy + kPolicy.size());
  if (scripts == std::string::npos || scripts > end) return html;
  html.insert(scripts + 11, "'nonce-" + std::string(nonce) + "' ");
  return html;
}

// Puts the bridge script first in the document's head, so it runs before the
// page's own scripts; a document without a head gets it right after its doctype
// (before the doctype it would turn the page to quirks mode), or at the very start.
std::string with_bridge(std::string html, const std::string& script) {
  std::string safe_script = script;
  for (size_t at = 0; (at = safe_script.find("</", at)) != std::string::npos; at += 3) safe_script.replace(at, 2, "<\\/");
  std::string tag = "<script>" + safe_script + "</script>";
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t head = lower.find("<head");
  while (head != std::string::npos && head + 5 < lower.size() && lower[head + 5] != '>' && !std::isspace(static_cast<unsigned char>(lower[head + 5]))) {
    head = lower.find("<head", head + 5);
  }
  size_t insert_at = 0;
  if (head != std::string::npos) {
    size_t close = lower.find('>', head);
    insert_at = close == std::string::npos ? html.size() : close + 1;
  } else if (size_t doctype = lower.find_first_not_of(" \t\r\n");
             doctype != std::string::npos && lower.compare(doctype, 9, "<!doctype") == 0) {
    size_t close = lower.find('>', doctype);
    insert_at = close == std::string::npos ? html.size() : close + 1;
  }
  html.insert(insert_at, tag);
  return html;
}

// Sends `bytes` as they are. httplib compresses a text or JSON body whenever the
// browser accepts brotli, at brotli's slowest setting: over loopback that costs
// far more than it saves (a fifth of a second for a page on a busy machine). A body
// given through a provider of known length is never compressed.
void set_uncompressed_content(httplib::Response& response, std::string bytes, const std::string& content_type) {
  if (bytes.empty()) return response.set_content(std::move(bytes), content_type);
  auto body = std::make_shared<const std::string>(std::move(bytes));
  response.set_content_provider(body->size(), content_type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
    return sink.write(body->data() + offset, length);
  });
}

struct Stream {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> pending;
  bool closed = false;
};

}  // namespace

struct BrowserDesktop::Server {
  AssetSource assets;
  httplib::Server http;
  std::thread thread;
  int port = 0;

  std::mutex mutex;  // guards the maps below and `stopping`
  std::map<std::string, std::string, std::less<>> token_to_label;
  std::map<std::string, std::string, std::less<>> label_to_token;
  std::map<std::string, std::vector<std::shared_ptr<Stream>>, std::less<>> streams;
  bool stopping = false;

  // The next request number each page load (its X-Quor-Page name) hands on.
  std::mutex order_mutex;
  std::condition_variable order_changed;
  std::map<std::string, uint64_t, std::less<>> next_in_order;

  // Runs `hand_on` once the page's earlier requests have been handed on (or after
  // kOrderWait); requests without a page name or number go at once.
  void in_page_order(const std::string& page, const std::string& seq_text, const std::function<void()>& hand_on) {
    uint64_t seq = 0;
    const bool numbered = !page.empty() && page.size() <= 64 && !seq_text.empty() && seq_text.size() <= 12 &&
                          std::all_of(seq_text.begin(), seq_text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!numbered) return hand_on();
    seq = std::stoull(seq_text);
    std::unique_lock lock(order_mutex);
    order_changed.wait_for(lock, kOrderWait, [&] { return next_in_order[page] >= seq; });
    hand_on();
    uint64_t& next = next_in_order[page];
    next = std::max(next, seq + 1);
    lock.unlock();
    order_changed.notify_all();
  }

  std::optional<std::string> label_for(const std::string& token) {
    std::lock_guard lock(mutex);
    auto it = token_to_label.find(token);
    if (it == token_to_label.end()) return std::nullopt;
    return it->second;
  }

  void push(std::string_view label, const std::string& message) {
    std::vector<std::shared_ptr<Stream>> targets;
    {
      std::lock_guard lock(mutex);
      if (auto it = streams.find(label); it != streams.end()) targets = it->second;
    }
    std::string frame = sse_frame(message);
    for (auto& stream : targets) {
      {
        std::lock_guard lock(stream->mutex);
        stream->pending.push_back(frame);
      }
      stream->wake.notify_one();
    }
  }

  void close_streams(std::string_view label) {
    std::vector<std::shared_ptr<Stream>> targets;
    {
      std::lock_guard lock(mutex);
      for (auto& [name, list] : streams) {
        if (label.empty() || name == label) targets.insert(targets.end(), list.begin(), list.end());
      }
    }
    for (auto& stream : targets) {
      {
        std::lock_guard lock(stream->mutex);
        stream->closed = true;
      }
      stream->wake.notify_all();
    }
  }
};

BrowserDesktop::BrowserDesktop(AssetSource assets) : server_(std::make_unique<Server>()) {
  server_->assets = std::move(assets);
}

BrowserDesktop::~BrowserDesktop() { stop(); }

int BrowserDesktop::port() const { return server_->port; }

std::string BrowserDesktop::origin() const { return "http://127.0.0.1:" + std::to_string(server_->port); }

Result<std::string> BrowserDesktop::window_url(std::string_view label) const {
  const WindowOptions* options = options_of(label);
  std::lock_guard lock(server_->mutex);
  auto it = server_->label_to_token.find(label);
  if (!options || it == server_->label_to_token.end()) return fail("no window labelled '" + std::string(label) + "'");
  return origin() + "/w/" + it->second + "/" + options->page;
}

Status BrowserDesktop::create_window_impl(const WindowOptions& options) {
  if (auto made = HeadlessDesktop::create_window_impl(options); !made) return made;
  std::string token = random_token();
  std::lock_guard lock(server_->mutex);
  server_->token_to_label[token] = options.label;
  server_->label_to_token[options.label] = token;
  return {};
}

void BrowserDesktop::destroy_window_impl(std::string_view label) {
  server_->close_streams(label);
  {
    std::lock_guard lock(server_->mutex);
    if (auto it = server_->label_to_token.find(label); it != server_->label_to_token.end()) {
      server_->token_to_label.erase(it->second);
      server_->label_to_token.erase(it);
    }
    server_->streams.erase(std::string(label));
  }
  HeadlessDesktop::destroy_window_impl(label);
}

Status BrowserDesktop::eval_impl(std::string_view label, std::string_view script) {
  if (auto logged = HeadlessDesktop::eval_impl(label, script); !logged) return logged;
  nlohmann::json message{{"kind", "eval"}, {"script", std::string(script)}};
  server_->push(label, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return {};
}

Status BrowserDesktop::post_message_impl(std::string_view label, std::string_view message_json) {
  if (auto logged = HeadlessDesktop::post_message_impl(label, message_json); !logged) return logged;
  server_->push(label, std::string(message_json));
  return {};
}

Status BrowserDesktop::start(int port) {
  Server& server = *server_;
  // Every open connection holds a worker: an event stream for as long as its page
  // lives, a browser's idle keep-alive connection until it times out. Enough
  // workers for several windows, and short keep-alive, keep requests from queueing.
  server.http.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.http.set_keep_alive_timeout(1);
  const std::string window_path = R"(/w/([0-9a-f]{32})/)";

  // Only requests addressed to this server count: a page on another site that
  // points a name at 127.0.0.1 sends its own Host and is turned away.
  auto host_ok = [this](const httplib::Request& request) {
    return request.get_header_value("Host") == "127.0.0.1:" + std::to_string(server_->port);
  };

  // The window's token and the size are checked before any of the body is read.
  server.http.Post(window_path + "__quor/invoke", [this, host_ok](const httplib::Request& request,
                                                                  httplib::Response& response,
                                                                  const httplib::ContentReader& read_content) {
    auto label = server_->label_for(request.matches[1]);
    if (!host_ok(request) || !label) {
      response.status = 404;
      return;
    }
    if (declared_length_over(request.get_header_value("Content-Length"), kMaxInvokeBytes)) {
      response.status = 413;
      return;
    }
    std::string body;
    bool over = false;
    bool complete = read_content([&body, &over](const char* data, size_t size) {
      over = body.size() + size > kMaxInvokeBytes;  // a chunked body has no length up front
      if (!over) body.append(data, size);
      return !over;
    });
    if (!complete) {
      response.status = over ? 413 : 400;
      return;
    }
    CallerInfo caller{*label, request.get_header_value("Origin") == origin()};
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    server_->in_page_order(request.get_header_value("X-Quor-Page"), request.get_header_value("X-Quor-Seq"), [&] {
      dispatch([this, caller, body, answer] {
        receive_page_message(caller, "", body, [answer](std::string envelope) { answer->set_value(std::move(envelope)); });
      });
    });
    if (future.wait_for(kAnswerTimeout) != std::future_status::ready) {
      response.status = 504;
      response.set_content(R"({"ok":false,"error":"the application did not answer"})", "application/json");
      return;
    }
    response.status = caller.own_page ? 200 : 403;
    response.set_header("Cache-Control", "no-store");
    set_uncompressed_content(response, future.get(), "application/json");
  });

  server.http.Get(window_path + "__quor/events", [this, host_ok](const httplib::Request& request, httplib::Response& response) {
    auto label = server_->label_for(request.matches[1]);
    if (!host_ok(request) || !label) {
      response.status = 404;
      return;
    }
    auto stream = std::make_shared<Stream>();
    stream->pending.push_back(": connected\n\n");
    {
      std::lock_guard lock(server_->mutex);
      if (server_->stopping) {
        response.status = 503;
        return;
      }
      server_->streams[*label].push_back(stream);
    }
    response.set_header("Cache-Control", "no-store");
    Server* owner = server_.get();
    std::string window = *label;
    response.set_chunked_content_provider(
        "text/event-stream",
        [stream](size_t, httplib::DataSink& sink) {
          std::deque<std::string> ready;
          {
            std::unique_lock lock(stream->mutex);
            stream->wake.wait_for(lock, kKeepAlive, [&] { return stream->closed || !stream->pending.empty(); });
            if (stream->closed) {
              sink.done();
              return true;
            }
            ready.swap(stream->pending);
          }
          if (ready.empty()) ready.push_back(": keep-alive\n\n");
          for (const auto& frame : ready) {
            if (!sink.write(frame.data(), frame.size())) return false;
          }
          return true;
        },
        [owner, window, stream](bool) {
          std::lock_guard lock(owner->mutex);
          auto& list = owner->streams[window];
          std::erase(list, stream);
        });
  });

  server.http.Get(window_path + "(.*)", [this, host_ok](const httplib::Request& request, httplib::Response& response) {
    auto label = server_->label_for(request.matches[1]);
    if (!host_ok(request) || !label) {
      response.status = 404;
      return;
    }
    std::string path = "/" + std::string(request.matches[2]);
    auto asset = server_->assets ? server_->assets(path) : std::nullopt;
    if (!asset) {
      response.status = 404;
      response.set_content("not found", "text/plain");
      return;
    }
    std::string bytes = std::move(asset->bytes);
    if (asset->content_type.starts_with("text/html")) {
      std::string nonce = random_token();
      std::string transport(kTransport);
      transport.replace(transport.find("@NONCE@"), 7, nonce);
      bytes = with_bridge(with_script_nonce(std::move(bytes), nonce), bridge_script(*label, "", transport));
    }
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    set_uncompressed_content(response, std::move(bytes), asset->content_type);
  });

  server.port = port == 0 ? server.http.bind_to_any_port("127.0.0.1") : (server.http.bind_to_port("127.0.0.1", port) ? port : -1);
  if (server.port <= 0) return fail("cannot listen on 127.0.0.1");
  server.thread = std::thread([&server] { server.http.listen_after_bind(); });
  return {};
}

void BrowserDesktop::stop() {
  if (!server_->thread.joinable()) return;
  {
    std::lock_guard lock(server_->mutex);
    server_->stopping = true;
  }
  server_->close_streams("");
  server_->http.stop();
  server_->thread.join();
}

}  // namespace quor::platform

#include "support/loopback_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>

namespace quor::testing {
namespace {

// One buffer of this size serves a whole huge reply, so the reply's size does not decide how much
// memory it takes.
constexpr std::size_t kHugePiece = 64 * 1024;

bool iequals(std::string_view a, std::string_view b) {
  // The four-iterator form of std::equal also compares lengths, so a mere prefix does not match.
  // The casts matter because std::tolower is undefined for negative char values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool is_pseudo_header(const std::string& name) {
  // The server library files the peer's and its own address among the headers.
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

RecordedRequest record(const httplib::Request& request) {
  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.path = request.path;
  // Cut from the raw target, so escapes stay as sent: "/a?b=c%20d" gives "b=c%20d". The first "?"
  // splits, and later ones belong to the query.
  if (auto mark = request.target.find('?'); mark != std::string::npos) recorded.query = request.target.substr(mark + 1);
  for (const auto& [name, value] : request.headers) {
    if (!is_pseudo_header(name)) recorded.headers.emplace_back(name, value);
  }
  recorded.body = request.body;
  return recorded;
}

void apply(const ScriptedReply& reply, httplib::Response& response) {
  response.status = reply.status;
  bool has_type = false;
  for (const auto& [name, value] : reply.headers) {
    response.set_header(name, value);
    has_type = has_type || iequals(name, "Content-Type");
  }
  response.body = reply.body;
  // The default is added only when the script names no type in any letter case, so a reply never
  // gets a second Content-Type from here.
  if (!has_type && !reply.body.empty()) response.set_header("Content-Type", "text/plain");
}

// The server library listens with a queue of 5 pending connections: a burst of
// clients overflows it and the kernel makes the extra ones retry a second later.
// Find our listening socket among the process's descriptors and lengthen its queue
// (listening again on a listening socket only changes the queue length).
void lengthen_listen_queue(int port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    int listening = 0;
    socklen_t length = sizeof listening;
    // Fails for files, pipes and descriptors closed since the listing, which are skipped along
    // with sockets that do not listen.
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) continue;
    sockaddr_in address{};
    length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET) {
      continue;
    }
    // The port is stored in network byte order, hence ntohs before comparing.
    if (ntohs(address.sin_port) == port) ::listen(fd, SOMAXCONN);
  }
}

// A TLS server whose certificate for 127.0.0.1 is signed by its own key.
std::unique_ptr<httplib::Server> make_self_signed_tls_server(std::string& certificate_pem) {
  // The smart pointers free the key and certificate on each throw below as well as on return.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) throw std::runtime_error("loopback server: cannot make a key");
  // X.509 counts versions from zero, so 2 means version 3, the one that allows the extension added
  // below.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from an hour ago until a day from now, so a small clock difference does not make it look
  // not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, as a self-signed certificate needs.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
  // Clients that check the host match an IP address against this extension, so the common name
  // alone would not do.
  X509_EXTENSION* alt_name = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
  if (alt_name == nullptr) throw std::runtime_error("loopback server: cannot name the certificate");
  // The certificate takes a copy, which leaves this one to be freed here.
  X509_add_ext(cert.get(), alt_name, -1);
  X509_EXTENSION_free(alt_name);
  // Signing comes last because the signature covers all the fields and extensions set above; a
  // later change would invalidate it.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("loopback server: cannot sign");
  std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_mem()), BIO_free);
  if (!pem || PEM_write_bio_X509(pem.get(), cert.get()) != 1) throw std::runtime_error("loopback server: cannot write PEM");
  char* pem_data = nullptr;
  long pem_length = BIO_get_mem_data(pem.get(), &pem_data);
  // The data still belongs to the BIO, so it is copied out before the BIO is freed.
  certificate_pem.assign(pem_data, static_cast<std::size_t>(pem_length));
  // The server's TLS context takes its own references to both.
  auto server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  if (!server->is_valid()) throw std::runtime_error("loopback server: TLS set-up failed");
  return server;
}

}  // namespace

// What to do for one method and path. A huge route has no handler, so dispatch must test huge
// before calling it; huge_bytes and announce_length count only for such routes.
struct LoopbackServer::Route {
  Handler handler;
  bool stalls = false;
  bool huge = false;
  std::size_t huge_bytes = 0;
  bool announce_length = false;
};

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return {};
}

LoopbackServer::LoopbackServer(LoopbackScheme scheme)
    : scheme_(scheme == LoopbackScheme::http ? "http" : "https") {
  server_ = scheme == LoopbackScheme::http ? std::make_unique<httplib::Server>()
                                           : make_self_signed_tls_server(certificate_pem_);
  // A client that hangs up mid-reply must not kill the test program.
  std::signal(SIGPIPE, SIG_IGN);
  // Enough workers for stalled requests and concurrent clients at once.
  server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  // Captures this, which stays valid because the object cannot be copied and its destructor joins
  // the serving thread.
  auto handler = [this](const httplib::Request& request, httplib::Response& response) { dispatch(request, response); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  server_->Patch(".*", handler);
  server_->Options(".*", handler);

  port_ = server_->bind_to_any_port("127.0.0.1");
  // Thrown before the thread starts: destroying a std::thread that is still joinable would end the
  // program.
  if (port_ <= 0) throw std::runtime_error("loopback server: cannot bind to 127.0.0.1");
  lengthen_listen_queue(port_);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only works once the accept loop runs, so wait for it before handing out
  // the server (connections made before then wait in the listen queue anyway).
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: stopping_ is set and the waiters woken first, because the accept thread ends
// only after its workers do, and a worker still held in wait_while_stalled would make join() wait
// forever.
LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  server_->stop();
  thread_.join();
}

std::string LoopbackServer::base_url() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }

void LoopbackServer::on(const std::string& method, const std::string& path, ScriptedReply reply) {
  // Naming Handler selects the other overload; the lambda owns the reply and returns a fresh copy
  // per request.
  on(method, path, Handler([reply = std::move(reply)](const RecordedRequest&) { return reply; }));
}

void LoopbackServer::on(const std::string& method, const std::string& path, Handler handler) {
  auto route = std::make_shared<Route>();
  route->handler = std::move(handler);
  std::lock_guard lock(mutex_);
  routes_[method + " " + path] = std::move(route);
}

void LoopbackServer::redirect(const std::string& method, const std::string& path, const std::string& location,
                              int status) {
  on(method, path, ScriptedReply{status, {{"Location", location}}, {}});
}

void LoopbackServer::stall(const std::string& method, const std::string& path, ScriptedReply reply) {
  auto route = std::make_shared<Route>();
  // Runs only after the wait in dispatch is over, so the client sees neither status nor headers
  // before the release.
  route->handler = [reply = std::move(reply)](const RecordedRequest&) { return reply; };
  route->stalls = true;
  std::lock_guard lock(mutex_);
  routes_[method + " " + path] = std::move(route);
}

void LoopbackServer::release_stalls() {
  {
    // Changing the flag under the mutex keeps a worker from missing the wake-up between testing
    // the condition and going to sleep. The flag is not reset, so later stalls pass straight
    // through.
    std::lock_guard lock(mutex_);
    stalls_released_ = true;
  }
  released_.notify_all();
}

void LoopbackServer::huge_body(const std::string& method, const std::string& path, std::size_t bytes,
                               bool announce_length) {
  auto route = std::make_shared<Route>();
  route->huge = true;
  route->huge_bytes = bytes;
  route->announce_length = announce_length;
  std::lock_guard lock(mutex_);
  routes_[method + " " + path] = std::move(route);
}

// Returns a copy, since server threads may append to the list while the caller reads.
std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::wait_for_requests(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // There is no time limit, so a test must not ask for more requests than its clients will send.
  request_arrived_.wait(lock, [&] { return requests_.size() >= count; });
}

void LoopbackServer::wait_while_stalled() {
  std::unique_lock lock(mutex_);
  released_.wait(lock, [this] { return stalls_released_ || stopping_; });
}

void LoopbackServer::dispatch(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest recorded = record(request);
  std::shared_ptr<Route> route;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(recorded);
    // Copying the shared pointer keeps the route alive if a test replaces it while this request is
    // still being served. The lock ends here, so stalls and handlers do not block other requests.
    if (auto found = routes_.find(recorded.method + " " + recorded.path); found != routes_.end()) route = found->second;
  }
  // Notified before any stall, so that a test can wait for a request to arrive and then act while
  // it hangs.
  request_arrived_.notify_all();
  if (!route) {
    apply(ScriptedReply{404, {}, "not found"}, response);
    return;
  }
  if (route->stalls) wait_while_stalled();
  if (!route->huge) {
    apply(route->handler(recorded), response);
    return;
  }

  const std::size_t total = route->huge_bytes;
  // The library calls the providers after dispatch has returned, so they share ownership of the
  // buffer and hold the other values by copy.
  auto piece = std::make_shared<std::string>(kHugePiece, 'x');
  auto send_piece = [this, piece](std::size_t length, httplib::DataSink& sink) {
    if (!sink.write(piece->data(), length)) return false;  // the client hung up
    // Counted only after a successful write, and atomic because this runs without the mutex.
    huge_bytes_sent_ += length;
    return true;
  };
  if (route->announce_length) {
    response.set_content_provider(total, "application/octet-stream",
                                  [send_piece](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                    // length is what remains of the body, so it is capped at the
                                    // buffer's size.
                                    return send_piece(std::min(length, kHugePiece), sink);
                                  });
  } else {
    response.set_chunked_content_provider("application/octet-stream",
                                          [send_piece, total](std::size_t offset, httplib::DataSink& sink) {
                                            // For a total of 100000 the offsets are 0, 65536 and
                                            // 100000: pieces of 65536 and 34464 bytes, then done()
                                            // ends the chunked body.
                                            if (offset >= total) {
                                              sink.done();
                                              return true;
                                            }
                                            return send_piece(std::min(total - offset, kHugePiece), sink);
                                          });
  }
}

}  // namespace quor::testing

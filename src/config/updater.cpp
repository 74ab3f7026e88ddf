#include "config/updater.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <thread>

#include "config/package_install.h"
#include "config/package_signature.h"
#include "config/update_manifest.h"
#include "platform/process_image.h"
#include "util/hashing.h"

namespace quor::config {

struct Updater::Pending {
  OfferedUpdate offer;
};

namespace {

using nlohmann::json;

bool success_status(long status) { return status >= 200 && status <= 299; }

std::optional<uint64_t> content_length(const util::HttpReply& reply) {
  auto header = reply.header("Content-Length");
  if (!header || header->empty()) return std::nullopt;
  uint64_t length = 0;
  auto [end, error] = std::from_chars(header->data(), header->data() + header->size(), length);
  if (error != std::errc() || end != header->data() + header->size()) return std::nullopt;
  return length;
}

std::string bare_version(std::string_view version) {
  while (version.starts_with('v')) version.remove_prefix(1);
  return std::string(version);
}

}  // namespace

Updater::Updater(UpdaterOptions options)
    : options_(std::move(options)),
      transport_(options_.transport != nullptr ? *options_.transport : util::default_http_transport()) {}

Status Updater::ready() const { return check_updater_settings(options_.settings); }

util::HttpRequest Updater::request_to(std::string url, std::string accept, std::chrono::milliseconds time_limit,
                                      std::size_t max_bytes) const {
  util::HttpRequest request;
  request.url = std::move(url);
  request.headers = {{"Accept", std::move(accept)}, {"User-Agent", "quor-updater/" + options_.running_version}};
  request.time_limit = time_limit;
  request.connect_time_limit = options_.limits.connect;
  request.stall_time_limit = options_.limits.stall;
  request.max_reply_bytes = max_bytes;
  return request;
}

Result<std::optional<FoundUpdate>> Updater::check() {
  if (auto ok = ready(); !ok) return fail(ok.error());
  auto running = parse_semantic_version(options_.running_version);
  if (!running) return fail("the running version does not parse: " + running.error());

  auto reply = transport_.send(request_to(options_.settings.endpoints.front(), "application/json",
                                          options_.limits.manifest_time, options_.limits.max_manifest_bytes));
  if (!reply) return fail("update check failed: " + reply.error());
  if (reply->status == 204) return std::optional<FoundUpdate>();
  if (!success_status(reply->status)) return fail("update check failed with status: " + std::to_string(reply->status));

  auto offer = read_update_manifest(reply->body, *running);
  if (!offer) return fail(offer.error());
  if (!*offer) return std::optional<FoundUpdate>();
  if (!(*offer)->url.starts_with("https://")) return fail("the package address must be an https address");

  FoundUpdate found;
  found.current_version = options_.running_version;
  found.version = (*offer)->version;
  found.date = (*offer)->pub_date;
  found.notes = (*offer)->notes;
  found.raw_json = std::move(reply->body);
  auto pending = std::make_shared<const Pending>(Pending{std::move(**offer)});
  std::lock_guard lock(mutex_);
  found.handle = next_handle_++;
  updates_[found.handle] = std::move(pending);
  return std::optional<FoundUpdate>(std::move(found));
}

Result<uint64_t> Updater::download(uint64_t update, const std::function<void(const DownloadEvent&)>& on_event) {
  if (auto ok = ready(); !ok) return fail(ok.error());
  std::shared_ptr<const Pending> pending;
  {
    std::lock_guard lock(mutex_);
    if (auto found = updates_.find(update); found != updates_.end()) pending = found->second;
  }
  if (!pending) return fail("no update has that handle");
  const OfferedUpdate& offer = pending->offer;
  if (!offer.url.starts_with("https://")) return fail("the package address must be an https address");

  std::optional<uint64_t> announced;
  bool started = false;
  auto start = [&](const util::HttpReply& reply) {
    announced = content_length(reply);
    started = true;
    if (on_event) on_event({DownloadEvent::Kind::started, announced, 0});
  };
  util::HttpRequest request =
      request_to(offer.url, "application/octet-stream", options_.limits.package_time, options_.limits.max_package_bytes);
  request.on_chunk = [&](const util::HttpReply& reply, std::string_view chunk) {
    if (!success_status(reply.status)) return true;  // an error page: judged by its status afterwards
    if (!started) start(reply);
    if (announced && reply.body.size() > *announced) return false;  // never past the announced length
    if (on_event) on_event({DownloadEvent::Kind::progress, std::nullopt, chunk.size()});
    return true;
  };
  auto reply = transport_.send(request);
  if (!reply) {
    if (announced && started && reply.error() == "transfer stopped by the receiver") {
      return fail("the package is longer than its announced length");
    }
    return fail("download failed: " + reply.error());
  }
  if (!success_status(reply->status)) {
    return fail("Download request failed with status: " + std::to_string(reply->status));
  }
  if (!started) start(*reply);
  if (announced && reply->body.size() != *announced) return fail("the package is shorter than its announced length");
  if (on_event) on_event({DownloadEvent::Kind::finished, std::nullopt, 0});

  // Nothing but the check below sees the bytes before they are known to be ours.
  auto key = parse_update_key(options_.settings.public_key);
  if (!key) return fail(key.error());
  auto signature_file = util::base64_decode(offer.signature);
  if (!signature_file) return fail("the package signature is not base64");
  auto trusted = verify_package(reply->body, std::string_view(reinterpret_cast<const char*>(signature_file->data()),
                                                              signature_file->size()),
                                *key);
  if (!trusted) return fail(trusted.error());
  // The manifest's version is not signed; the trusted comment is. A package signed
  // for another version (an old release offered as new) is refused.
  if (!trusted_comment_names_version(*trusted, bare_version(offer.version))) {
    return fail("the package is not signed for version " + bare_version(offer.version));
  }

  auto bytes = std::make_shared<const std::string>(std::move(reply->body));
  std::lock_guard lock(mutex_);
  uint64_t handle = next_handle_++;
  packages_[handle] = std::move(bytes);
  package_updates_[handle] = update;
  return handle;
}

Status Updater::install(uint64_t update, uint64_t package) {
  // One install at a time: the backup step (unlink, link, replace) of two installs
  // interleaved could keep a new program as the backup and lose the running one.
  std::lock_guard installing(install_mutex_);
  std::shared_ptr<const std::string> bytes;
  {
    // Taken out before installing, so a second call for the same package finds nothing.
    std::lock_guard lock(mutex_);
    auto found = packages_.find(package);
    auto owner = package_updates_.find(package);
    if (found == packages_.end() || owner == package_updates_.end() || owner->second != update) {
      return fail("no downloaded package has that handle");
    }
    bytes = std::move(found->second);
    packages_.erase(found);
    package_updates_.erase(owner);
  }
  // The backup holds the program that runs now; a second install would replace it
  // with the first update, leaving nothing to go back to.
  if (installed_) return fail("an update is already installed; restart Quor to run it");
  const std::filesystem::path executable =
      options_.executable.empty() ? platform::startup_executable() : options_.executable;
  if (auto installed = install_package(*bytes, executable); !installed) {
    // Nothing changed on disk: the package may be installed again.
    std::lock_guard lock(mutex_);
    packages_[package] = std::move(bytes);
    package_updates_[package] = update;
    return installed;
  }
  installed_ = true;
  // A restart runs the new file; should that fail, the previous program goes back.
  platform::set_restart_fallback([executable] { (void)restore_install_backup(executable); });
  return {};
}

std::string found_update_json(const FoundUpdate& update) {
  json value{{"handle", update.handle}, {"currentVersion", update.current_version}, {"version", update.version}};
  if (update.date) value["date"] = *update.date;
  if (update.notes) value["notes"] = *update.notes;
  value["rawJson"] = json::parse(update.raw_json, nullptr, false);
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string download_event_json(const DownloadEvent& event) {
  switch (event.kind) {
    case DownloadEvent::Kind::started: {
      json value{{"event", "Started"}};
      if (event.content_length) value["contentLength"] = *event.content_length;
      return value.dump();
    }
    case DownloadEvent::Kind::progress:
      return json{{"event", "Progress"}, {"chunkLength", event.chunk_length}}.dump();
    case DownloadEvent::Kind::finished:
      break;
  }
  return R"({"event":"Finished"})";
}

namespace {

Result<uint64_t> handle_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_unsigned()) return fail(std::string("argument ") + key + " must be a handle");
  return it->get<uint64_t>();
}

// Sends a download's messages to the page's channel, in order, from the main thread.
std::function<void(const DownloadEvent&)> channel_sender(platform::Desktop& desktop, std::string window,
                                                         uint64_t channel) {
  return [&desktop, window = std::move(window), channel](const DownloadEvent& event) {
    desktop.dispatch([&desktop, window, channel, message = download_event_json(event)] {
      (void)desktop.send_to_channel(window, channel, message);
    });
  };
}

// Runs one updater call on a thread of its own; the reply answers when it is done.
void run_apart(std::function<platform::CommandResult()> work, platform::Reply reply) {
  std::thread([work = std::move(work), reply = std::move(reply)] {
    platform::CommandResult result = work();
    if (result) reply.resolve(std::move(*result));
    else reply.reject(std::move(result.error()));
  }).detach();
}

}  // namespace

void provide_updater_functions(platform::Desktop& desktop, std::shared_ptr<Updater> updater) {
  for (auto& [name, impl] : updater_functions(desktop, std::move(updater))) {
    (void)desktop.provide_framework_function(name, std::move(impl));
  }
}

std::map<std::string, platform::FrameworkFunctionImpl> updater_functions(platform::Desktop& desktop,
                                                                         std::shared_ptr<Updater> updater) {
  std::map<std::string, platform::FrameworkFunctionImpl> functions;
  functions.emplace(
      "updater.check", [updater](const platform::CommandRequest&, platform::Reply reply) {
        // A build that may not update says so at once, before any request.
        if (auto ok = updater->ready(); !ok) return reply.reject(ok.error());
        run_apart([updater]() -> platform::CommandResult {
          auto found = updater->check();
          if (!found) return fail(found.error());
          return *found ? found_update_json(**found) : std::string("null");
        }, reply);
      });

  auto download_call = [&desktop, updater](bool then_install) {
    return [&desktop, updater, then_install](const platform::CommandRequest& request, platform::Reply reply) {
      const json args = json::parse(request.args_json);
      auto update = handle_arg(args, "handle");
      if (!update) return reply.reject(update.error());
      auto channel = platform::parse_channel_argument(args.value("onEvent", std::string()));
      if (!channel) return reply.reject("argument onEvent must be a channel");
      auto send = channel_sender(desktop, request.caller.window_label, *channel);
      run_apart([updater, update = *update, send, then_install]() -> platform::CommandResult {
        auto package = updater->download(update, send);
        if (!package) return fail(package.error());
        if (!then_install) return std::to_string(*package);
        if (auto installed = updater->install(update, *package); !installed) return fail(installed.error());
        return std::string("null");
      }, reply);
    };
  };
  functions.emplace("updater.download", download_call(false));
  functions.emplace("updater.download_and_install", download_call(true));
  functions.emplace(
      "updater.install", [updater](const platform::CommandRequest& request, platform::Reply reply) {
        const json args = json::parse(request.args_json);
        auto update = handle_arg(args, "handle");
        auto package = handle_arg(args, "package");
        if (!update || !package) return reply.reject(!update ? update.error() : package.error());
        run_apart([updater, update = *update, package = *package]() -> platform::CommandResult {
          if (auto installed = updater->install(update, package); !installed) return fail(installed.error());
          return std::string("null");
        }, reply);
      });
  return functions;
}

}  // namespace quor::config

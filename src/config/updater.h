#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "config/app_config.h"
#include "platform/desktop.h"
#include "util/http_client.h"
#include "util/result.h"

namespace quor::config {

// Every request has a connection limit, a stall limit and an overall limit: a
// timeout is an ordinary failure, and the next check tries again.
struct UpdaterLimits {
  std::chrono::milliseconds connect{15'000};
  std::chrono::seconds stall{30};
  std::chrono::milliseconds manifest_time{60'000};
  std::chrono::milliseconds package_time{30 * 60'000};
  std::size_t max_manifest_bytes = 1024 * 1024;
  std::size_t max_package_bytes = 256 * 1024 * 1024;
};

struct UpdaterOptions {
  UpdaterSettings settings;  // release builds: app_config().updater, never the environment
  std::string running_version = std::string(kVersion);
  util::HttpTransport* transport = nullptr;  // the process-wide transport when null
  std::filesystem::path executable;          // the program to replace; empty: the one that started
  UpdaterLimits limits;
};

// What a check found: the page keeps the handle for the download and the install.
struct FoundUpdate {
  uint64_t handle = 0;
  std::string current_version;
  std::string version;  // as the manifest wrote it
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::string raw_json;  // the manifest as received
};

struct DownloadEvent {
  enum class Kind { started, progress, finished };
  Kind kind;
  std::optional<uint64_t> content_length;  // started: when the reply announced it
  std::size_t chunk_length = 0;            // progress
};

// The self-update: checks the one configured https endpoint for a manifest, downloads
// the package it names, verifies it against the configured key before anything else
// sees it, and puts it in the place of the running program. Settings that do not
// pass check_updater_settings refuse every operation before any request. Safe to
// use from several threads.
class Updater {
 public:
  explicit Updater(UpdaterOptions options);

  // Succeeds when the settings allow update checks at all.
  Status ready() const;
  // Nothing when no newer version is offered (a 204 reply, or an equal or older one).
  Result<std::optional<FoundUpdate>> check();
  // Downloads and verifies the found update's package, reporting as it goes;
  // answers the handle of the verified bytes, which are held in memory.
  Result<uint64_t> download(uint64_t update, const std::function<void(const DownloadEvent&)>& on_event);
  // Installs a downloaded package, once; installs run one at a time, and after one
  // has succeeded the others are refused, so the backup stays the running program.
  // After it, a restart runs the new program; when that start fails, the previous
  // program is put back.
  Status install(uint64_t update, uint64_t package);

 private:
  struct Pending;
  util::HttpRequest request_to(std::string url, std::string accept, std::chrono::milliseconds time_limit,
                               std::size_t max_bytes) const;

  UpdaterOptions options_;
  util::HttpTransport& transport_;
  mutable std::mutex mutex_;
  uint64_t next_handle_ = 1;
  std::map<uint64_t, std::shared_ptr<const Pending>> updates_;
  std::map<uint64_t, std::shared_ptr<const std::string>> packages_;
  std::map<uint64_t, uint64_t> package_updates_;  // package handle -> its update's handle
  std::mutex install_mutex_;  // held for a whole install, taken before mutex_
  bool installed_ = false;    // under install_mutex_
};

// The page's form of a found update: {handle, currentVersion, version, date, notes,
// rawJson}, and of a download message: {"event":"Started","contentLength":n},
// {"event":"Progress","chunkLength":n} or {"event":"Finished"}.
std::string found_update_json(const FoundUpdate& update);
std::string download_event_json(const DownloadEvent& event);

// Supplies the framework's updater functions to a desktop: `updater.check` ({} ->
// null or a found update), `updater.download` ({handle, onEvent} -> a package
// handle, with messages on the page's channel), `updater.install` ({handle,
// package} -> null) and `updater.download_and_install`. Each runs on a thread of
// its own and answers when done.
void provide_updater_functions(platform::Desktop& desktop, std::shared_ptr<Updater> updater);

// The same functions by name, for a caller that puts something in front of them.
std::map<std::string, platform::FrameworkFunctionImpl> updater_functions(platform::Desktop& desktop,
                                                                         std::shared_ptr<Updater> updater);

}  // namespace quor::config

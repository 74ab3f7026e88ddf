#pragma once

// The catalog service: the process's one view of the signed catalog (the trusted manifest,
// one verified native snapshot per usable set, the outcome of the last refresh), its
// status view for the pages, copies of snapshots for drafts, and the one-shot background
// refresh with its admission rules.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "draft/catalog/catalog_client.h"
#include "draft/catalog/catalog_manifest.h"
#include "draft/catalog/catalog_snapshot.h"
#include "util/result.h"

namespace quor::draft::catalog {

// The event that announces a refreshed catalog to the pages.
inline constexpr std::string_view kCatalogUpdateEvent = "catalog-update";

// The unforced refresh interval.
inline constexpr std::chrono::seconds kRefreshInterval{21'600};

// What the application hands a refresh so that it can tell the pages (the application
// handle's share that the catalog uses). A failure to emit is ignored.
class CatalogEventSink {
 public:
  virtual ~CatalogEventSink() = default;
  virtual Status emit(std::string_view event, const nlohmann::json& payload) = 0;
};

// A clock that never goes back (elapsed time between refreshes).
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
};

// The system's steady clock.
const MonotonicClock& steady_monotonic_clock();

// Starts `job` on a thread of its own that nobody waits for; throws when it cannot.
using ThreadStarter = std::function<void(std::function<void()> job)>;
ThreadStarter detached_thread_starter();

struct CatalogServiceOptions {
  std::filesystem::path cache_dir;  // the application data folder joined with "catalog"
  CatalogSettings settings;
  const MonotonicClock* clock = &steady_monotonic_clock();
  ThreadStarter start_thread = detached_thread_starter();
};

class CatalogService {
 public:
  // Reads the verified manifest in force (the cache, else the built-in catalog, whichever
  // is newer) and each usable set's cached or built-in native snapshot. No network. Fails
  // only when no manifest at all can be had: "signed fallback catalog must be valid: …".
  static Result<std::unique_ptr<CatalogService>> create(CatalogServiceOptions options);

  CatalogService(const CatalogService&) = delete;
  CatalogService& operator=(const CatalogService&) = delete;

  // The status view, a snapshot's copy and a refresh request: catalog_status_json,
  // catalog_entry_for and spawn_catalog_refresh below.
  friend nlohmann::json catalog_status_json(const CatalogService& state);
  friend std::optional<CatalogSnapshot> catalog_entry_for(const CatalogService& state, std::string_view code,
                                                          std::string_view format);
  friend void spawn_catalog_refresh(CatalogService& state, std::shared_ptr<CatalogEventSink> sink, bool force);

  // One refresh pass (the body of the refresh thread).
  void run_refresh(const std::shared_ptr<CatalogEventSink>& sink);

  bool refreshing() const { return refresh_running_.load(); }

 private:
  explicit CatalogService(CatalogServiceOptions options);

  CatalogServiceOptions options_;

  // The catalog lock guards the manifest, the last error and the snapshots together.
  mutable std::mutex catalog_mutex_;
  CatalogManifest manifest_;
  std::optional<std::string> last_error_;
  std::map<std::string, CatalogSnapshot> snapshots_;  // by set code

  // Never held together with the catalog lock.
  mutable std::mutex started_mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_refresh_started_;

  std::atomic<bool> refresh_running_{false};
};

// The views of the manifest's sets joined with the snapshots held for them.
nlohmann::json catalog_sets_json(const std::vector<CatalogSet>& sets,
                                 const std::map<std::string, CatalogSnapshot>& snapshots);

// An independent deep copy.
PowerCatalog clone_power_catalog(const PowerCatalog& catalog);

// A JSON array of the texts, in order.
nlohmann::json string_list_to_value(const std::vector<std::string>& texts);

// The process-wide service, created on first use (concurrent first callers wait) for the
// application data folder's "catalog" folder with the program's settings. When it cannot
// be created the program stops with "signed fallback catalog must be valid".
CatalogService& catalog_service();

// The status view: generation, publication time, one view per manifest set, whether a
// refresh runs, and the last refresh's download error (null when it succeeded).
nlohmann::json catalog_status_json(const CatalogService& state);

// A deep copy of the snapshot held for a usable set that lists the format (both compared
// exactly) and whose power catalog covers it; nothing otherwise.
std::optional<CatalogSnapshot> catalog_entry_for(const CatalogService& state, std::string_view code,
                                                 std::string_view format);

// Admits a refresh unless one is running or, unforced, the last one started less than
// six hours ago; an admitted refresh runs on its own thread and returns at once. With a
// sink, the refresh then emits "catalog-update" with the status view.
void spawn_catalog_refresh(CatalogService& state, std::shared_ptr<CatalogEventSink> sink, bool force);

}  // namespace quor::draft::catalog

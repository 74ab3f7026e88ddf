/*
 * Holds the catalog state in memory and replaces it from a background refresh. create fills it
 * from the cache or the built-in catalog before any other thread can see the service. Later,
 * spawn_catalog_refresh admits one pass at a time, and run_refresh gathers a manifest and its
 * snapshots through a client of its own, taking the catalog lock only to read the held generation
 * and to install the outcome. Readers build their JSON or copy a snapshot under the same lock, so
 * they see one consistent state and keep no reference into it.
 */
#include "draft/catalog/catalog_service.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "draft/catalog/catalog_cache.h"
#include "draft/catalog/remote_catalog.h"
#include "draft/ratings/pinned_catalog.h"
#include "util/app_paths.h"

namespace quor::draft::catalog {

namespace {

class SteadyClock final : public MonotonicClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
};

// abort runs no destructors and need not flush streams, so the message is flushed first.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

bool lists(const std::vector<std::string>& texts, std::string_view text) {
  return std::ranges::find(texts, text) != texts.end();
}

// Fields taken from `set` describe the manifest, those from `held` the snapshot actually in use,
// which may be of another revision. With revision B in the manifest and A held, the view is
// available, shows A as source_revision and has update_pending true; with nothing held,
// update_pending is false.
nlohmann::json set_view(const CatalogSet& set, const CatalogSnapshot* held) {
  nlohmann::json view = nlohmann::json::object();
  view["code"] = set.code;
  view["name"] = set.name;
  view["released"] = set.released;
  view["formats"] = string_list_to_value(set.formats);
  view["status"] = set.status;
  view["recommended"] = set.recommended;
  view["card_count"] = set.card_count;
  view["available"] = held != nullptr;
  view["source"] = held ? nlohmann::json(source_label(held->source)) : nlohmann::json(nullptr);
  view["source_revision"] = held ? nlohmann::json(held->entry.source_revision) : nlohmann::json(nullptr);
  view["catalog_revision"] = held ? nlohmann::json(held->power.catalog_revision) : nlohmann::json(nullptr);
  view["update_pending"] = held != nullptr && held->entry.source_revision != set.source_revision;
  view["required_capabilities"] = string_list_to_value(set.required_capabilities);
  view["minimum_schema"] = set.minimum_schema;
  return view;
}

}  // namespace

const MonotonicClock& steady_monotonic_clock() {
  static const SteadyClock clock;
  return clock;
}

// The std::thread constructor throws std::system_error when no thread can be started, which
// spawn_catalog_refresh catches. An exception that escapes `job` itself ends the process.
ThreadStarter detached_thread_starter() {
  return [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
}

CatalogService::CatalogService(CatalogServiceOptions options) : options_(std::move(options)) {}

Result<std::unique_ptr<CatalogService>> CatalogService::create(CatalogServiceOptions options) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<CatalogService> service(new CatalogService(std::move(options)));
  CatalogClient client = catalog_client_new(service->options_.cache_dir, service->options_.settings);
  auto manifest = current_catalog_manifest(client);
  if (!manifest) return fail("signed fallback catalog must be valid: " + manifest.error());
  for (const auto& set : manifest->sets) {
    if (!is_usable_by_client(set)) continue;
    auto snapshot = cached_native_snapshot(client, set.code);
    // A set with neither a cached nor a built-in snapshot is left out without failing create; its
    // status view then shows it as unavailable.
    if (!snapshot) snapshot = builtin_catalog_snapshot(set.code, kNativePlatform, client.builtin);
    if (snapshot) service->snapshots_.insert_or_assign(set.code, std::move(*snapshot));
  }
  // Moved only now, because the loop above still walks the manifest's sets.
  service->manifest_ = std::move(*manifest);
  return service;
}

nlohmann::json catalog_status_json(const CatalogService& state) {
  // Held while the whole view is built, so generation, sets and error belong together. The mutex
  // is not recursive: a caller must not already hold it.
  std::lock_guard lock(state.catalog_mutex_);
  nlohmann::json status = nlohmann::json::object();
  status["generation"] = state.manifest_.generation;
  status["published_at"] = state.manifest_.published_at;
  status["sets"] = catalog_sets_json(state.manifest_.sets, state.snapshots_);
  status["refreshing"] = state.refresh_running_.load();
  status["last_error"] = state.last_error_ ? nlohmann::json(*state.last_error_) : nlohmann::json(nullptr);
  return status;
}

std::optional<CatalogSnapshot> catalog_entry_for(const CatalogService& state, std::string_view code,
                                                 std::string_view format) {
  std::lock_guard lock(state.catalog_mutex_);
  const CatalogSet* set = find_catalog_set(state.manifest_, code);
  if (set == nullptr || !is_usable_by_client(*set) || !lists(set->formats, format)) return std::nullopt;
  auto held = state.snapshots_.find(std::string(code));
  if (held == state.snapshots_.end()) return std::nullopt;
  const CatalogSnapshot& snapshot = held->second;
  // The format is checked again on the snapshot's own entry, since a held snapshot may be of an
  // earlier revision that lists other formats than the manifest does.
  if (!lists(snapshot.entry.formats, format) || !ratings::covers_set_format(snapshot.power, code, format)) {
    return std::nullopt;
  }
  // Copied under the lock, because a refresh may replace or erase the held snapshot as soon as the
  // lock is released.
  CatalogSnapshot copy = snapshot;
  copy.power = clone_power_catalog(snapshot.power);
  return copy;
}

void spawn_catalog_refresh(CatalogService& state, std::shared_ptr<CatalogEventSink> sink, bool force) {
  std::optional<std::chrono::steady_clock::time_point> last;
  {
    std::lock_guard lock(state.started_mutex_);
    last = state.last_refresh_started_;
  }
  if (!force && last) {
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(state.options_.clock->now() - *last);
    // Whole seconds are compared, fractions cut off: 21,599.9 s counts as 21,599 and is refused,
    // 21,600 is admitted. `force` skips this test but not the one for a running refresh.
    if (elapsed < kRefreshInterval) return;
  }
  bool idle = false;
  // The exchange lets exactly one of several simultaneous callers through. The start time is set
  // after it, so a refused request does not push the next refresh back, while an admitted one
  // counts even if its download fails.
  if (!state.refresh_running_.compare_exchange_strong(idle, true)) return;
  {
    std::lock_guard lock(state.started_mutex_);
    state.last_refresh_started_ = state.options_.clock->now();
  }
  try {
    // The job keeps the sink alive by shared ownership but holds the service by reference, so the
    // service must outlive the refresh thread.
    state.options_.start_thread([&state, sink = std::move(sink)] { state.run_refresh(sink); });
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

void CatalogService::run_refresh(const std::shared_ptr<CatalogEventSink>& sink) {
  CatalogClient client = catalog_client_new(options_.cache_dir, options_.settings);
  {
    // Never download below what is held: such a manifest would be refused here anyway, and
    // written to the cache it would take over at the next start.
    std::lock_guard lock(catalog_mutex_);
    client.generation_floor = manifest_.generation;
  }
  std::optional<std::string> error;
  // Runs without the catalog lock, so readers are not blocked while the download lasts.
  auto obtained = refresh_remote_catalog(client);
  if (!obtained) {
    error = obtained.error();
    // After a failed download the local manifest is still looked up, so snapshots can be renewed
    // from it; the download error is kept and reported all the same.
    obtained = current_catalog_manifest(client);
  }
  if (obtained) {
    std::map<std::string, CatalogSnapshot> collected;
    for (const auto& set : obtained->sets) {
      if (auto snapshot = native_snapshot_for(client, set.code)) {
        collected.insert_or_assign(set.code, std::move(*snapshot));
      }
    }
    std::lock_guard lock(catalog_mutex_);
    // Equal generations are accepted, so a pass can add snapshots under an unchanged manifest.
    // With 7 held, 7 or 8 is installed, while 6 is dropped together with its collected snapshots.
    if (obtained->generation >= manifest_.generation) {
      // Must come before the move below, as the lookups point into `obtained`. Snapshots of sets
      // that remain usable stay, so a set without a newly collected one goes on serving its old
      // revision.
      std::erase_if(snapshots_, [&](const auto& held) {
        const CatalogSet* set = find_catalog_set(*obtained, held.first);
        return set == nullptr || !is_usable_by_client(*set);
      });
      manifest_ = std::move(*obtained);
      for (auto& [code, snapshot] : collected) snapshots_.insert_or_assign(code, std::move(snapshot));
    }
    last_error_ = error;
  } else {
    std::lock_guard lock(catalog_mutex_);
    last_error_ = error;
  }
  // Cleared before the event so that its payload reports refreshing as false, unless another
  // refresh has been admitted by then. The catalog lock is already released here, which
  // catalog_status_json needs to take it.
  refresh_running_.store(false);
  if (sink) (void)sink->emit(kCatalogUpdateEvent, catalog_status_json(*this));
}

nlohmann::json catalog_sets_json(const std::vector<CatalogSet>& sets,
                                 const std::map<std::string, CatalogSnapshot>& snapshots) {
  nlohmann::json views = nlohmann::json::array();
  for (const auto& set : sets) {
    auto held = snapshots.find(set.code);
    // A snapshot held for a set this client cannot use is shown as if there were none.
    bool available = held != snapshots.end() && is_usable_by_client(set);
    views.push_back(set_view(set, available ? &held->second : nullptr));
  }
  return views;
}

PowerCatalog clone_power_catalog(const PowerCatalog& catalog) {
  // Every member is a value (texts, maps of numbers, JSON values and notes): a copy is deep.
  return catalog;
}

nlohmann::json string_list_to_value(const std::vector<std::string>& texts) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& text : texts) list.push_back(text);
  return list;
}

CatalogService& catalog_service() {
  // The static pointer is set once and its service is never destroyed, so the reference held by a
  // detached refresh thread stays valid.
  static CatalogService* const service = [] {
    CatalogServiceOptions options;
    options.cache_dir = util::app_data_dir() / "catalog";
    auto created = CatalogService::create(std::move(options));
    if (!created) fatal(created.error());
    return created->release();  // lives for the whole process
  }();
  return *service;
}

}  // namespace quor::draft::catalog

/*
 * Drives the catalog service from creation through refresh and checks what its status JSON and
 * entry lookups then report. The fixture joins a scripted server, a cache directory and a built-in
 * catalog with a hand-moved clock and a job queue in place of threads. A test publishes or caches
 * a catalog, requests a refresh, runs the queued job and reads the state back. An admitted refresh
 * does its work only when the queue is run, so the order of these calls decides what each check
 * sees. One test swaps the queue for real threads to check that readers see one whole catalog.
 */
#include "draft/catalog/catalog_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "draft/catalog/catalog_cache.h"
#include "draft/catalog/catalog_fixtures.h"

namespace quor::draft::catalog {
namespace {

using namespace std::chrono_literals;
using quor::testing::ScriptedReply;
using testing::CatalogWorld;
using testing::make_test_catalog;
using testing::make_test_set;
using testing::sample_cards;

// Time moves only through advance(), so the refresh interval can be tested to a tenth of a second
// without sleeping. There is no lock: the threaded test reads this clock from several threads and
// therefore never advances it.
class FakeClock final : public MonotonicClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return now_; }
  void advance(std::chrono::steady_clock::duration by) { now_ += by; }

 private:
  // The first reading lies 1000 hours after the epoch, so it cannot be mistaken for a
  // default-constructed time_point.
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
};

// Keeps each event's name and payload in order of arrival. The lock matters in the threaded test,
// where a refresh thread emits while the main thread polls events().
class RecordingSink final : public CatalogEventSink {
 public:
  Status emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    // The name is copied into an owned string because the view need not outlive the call.
    events_.emplace_back(std::string(event), payload);
    return {};
  }
  // Returns a copy made under the lock, so the caller can index it freely, but two calls can
  // differ while a refresh is running.
  std::vector<std::pair<std::string, nlohmann::json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // Mutable so that the const events() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

// Admitted refreshes wait here until the test runs them, so every step is deterministic.
class DeferredThreads {
 public:
  // The starter captures this object by pointer, so the object must stay in place for as long as a
  // service can still start a refresh.
  ThreadStarter starter() {
    return [this](std::function<void()> job) { jobs_.push_back(std::move(job)); };
  }
  // Counts queued jobs as well as those already run, so the number rises at admission and running
  // the queue leaves it the same: 0 + 1 after one request, 1 + 0 after run_all().
  std::size_t started() const { return started_ + jobs_.size(); }
  void run_all() {
    // The queue is moved out before the loop, so a job that starts another one appends to the
    // emptied jobs_ and not to the vector being walked. Such a job waits for the next run_all().
    auto jobs = std::move(jobs_);
    jobs_.clear();
    for (auto& job : jobs) {
      ++started_;
      job();
    }
  }

 private:
  std::vector<std::function<void()>> jobs_;
  std::size_t started_ = 0;
};

// GoogleTest builds a new fixture for each test, so no clock time, queue or world state carries
// over. Services are locals of the test body and are destroyed before the clock and queue they
// refer to.
class CatalogServiceTest : public ::testing::Test {
 protected:
  std::unique_ptr<CatalogService> make_service() {
    CatalogServiceOptions options;
    options.cache_dir = world_.cache_dir();
    options.settings = world_.settings();
    options.clock = &clock_;
    options.start_thread = threads_.starter();
    auto service = CatalogService::create(std::move(options));
    // EXPECT is used because a fatal ASSERT needs a function returning void. A failed creation is
    // recorded with its error and the caller gets null.
    EXPECT_TRUE(service) << service.error();
    return service ? std::move(*service) : nullptr;
  }
  // HOB is at index 0 and FRA at index 1, and tests depend on this when they edit sets[1] or erase
  // the first snapshot. Another seed gives the sets another source revision, which is how tests
  // tell two generations of HOB apart.
  testing::TestCatalog catalog_of(std::uint64_t generation, std::string_view seed = "1") {
    return make_test_catalog({make_test_set("HOB", sample_cards(2), seed), make_test_set("FRA", sample_cards(3), seed)},
                             world_.signer, generation);
  }
  // Returns a reference into status, so the status must outlive its use. Passing a temporary works
  // only within the same full expression, as in the EXPECT_EQ calls below. An absent code throws,
  // which GoogleTest reports as a failure of that test.
  static const nlohmann::json& set_view(const nlohmann::json& status, std::string_view code) {
    for (const auto& view : status["sets"]) {
      if (view["code"] == code) return view;
    }
    throw std::out_of_range("no view for " + std::string(code));
  }
  // Only the manifest path answers 503. A test that also wants the payload downloads to fail must
  // script those paths itself.
  void go_offline() { world_.server.on("GET", "/catalog/v1/manifest.json", ScriptedReply{503, {}, ""}); }

  CatalogWorld world_;
  FakeClock clock_;
  DeferredThreads threads_;
};

TEST_F(CatalogServiceTest, StartsFromTheBuiltInCatalogWithoutACache) {
  auto builtin = make_test_catalog({make_test_set("FRA", sample_cards(3)), make_test_set("HOB", sample_cards(2))},
                                   world_.signer, 3);
  world_.set_builtin(builtin);
  auto service = make_service();
  nlohmann::json status = catalog_status_json(*service);
  EXPECT_EQ(status["generation"], 3);
  EXPECT_EQ(status["published_at"], "2026-10-13T19:52:41Z");
  EXPECT_EQ(status["refreshing"], false);
  EXPECT_TRUE(status["last_error"].is_null());
  ASSERT_EQ(status["sets"].size(), 2u);
  EXPECT_EQ(status["sets"][0]["code"], "FRA");
  EXPECT_EQ(status["sets"][1]["code"], "HOB");
  const nlohmann::json& fra = status["sets"][0];
  EXPECT_EQ(fra["available"], true);
  EXPECT_EQ(fra["source"], "bundled");
  EXPECT_EQ(fra["update_pending"], false);
  EXPECT_EQ(fra["source_revision"], builtin.set("FRA").entry["source_revision"].get<std::string>());
  // The prefix is 16 characters long, so substr compares just the fixed part and leaves the rest
  // of the revision open.
  EXPECT_EQ(fra["catalog_revision"].get<std::string>().substr(0, 16), "quor-power-test-");
  EXPECT_EQ(fra["card_count"], 3);
  EXPECT_EQ(fra["formats"], nlohmann::json({"PremierDraft", "QuickDraft", "Sealed"}));
  EXPECT_EQ(fra["required_capabilities"], nlohmann::json({"limited-v1"}));
  EXPECT_EQ(fra["minimum_schema"], 1);
  EXPECT_EQ(fra["recommended"], true);
  EXPECT_EQ(fra["status"], "reviewed");
  EXPECT_EQ(fra["released"], "2026-09-29");
  EXPECT_EQ(fra["name"], "Sample Set FRA");

  // Exactly the members the pages read: no more (art, methodology, references), no fewer.
  auto keys_of = [](const nlohmann::json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
  };
  // The outer parentheses keep the commas inside the braces from being taken as macro argument
  // separators.
  EXPECT_EQ(keys_of(status),
            (std::set<std::string>{"generation", "published_at", "sets", "refreshing", "last_error"}));
  EXPECT_EQ(keys_of(fra), (std::set<std::string>{"code", "name", "released", "formats", "status", "recommended",
                                                  "card_count", "available", "source", "source_revision",
                                                  "catalog_revision", "update_pending", "required_capabilities",
                                                  "minimum_schema"}));
}

TEST_F(CatalogServiceTest, UnusableSetsAreListedWithoutASnapshot) {
  auto builtin = catalog_of(3);
  builtin.sets[1].entry["status"] = "retired";
  // The status edit changes the manifest text, so it needs a new signature; the earlier one would
  // not cover it.
  builtin.sign(world_.signer);
  world_.set_builtin(builtin);
  auto service = make_service();
  const nlohmann::json status = catalog_status_json(*service);
  const nlohmann::json& fra = set_view(status, "FRA");
  EXPECT_EQ(fra["available"], false);
  // With no snapshot held, the snapshot fields are null and not left out, so the set keeps the
  // same members as an available one.
  EXPECT_TRUE(fra["source"].is_null());
  EXPECT_TRUE(fra["source_revision"].is_null());
  EXPECT_TRUE(fra["catalog_revision"].is_null());
  EXPECT_EQ(fra["update_pending"], false);
  EXPECT_EQ(set_view(status, "HOB")["available"], true);
}

TEST_F(CatalogServiceTest, StartsFromWhicheverOfCacheAndBuiltInIsNewer) {
  // A cache of generation 5 that lacks the newest HOB snapshot: HOB falls back to the
  // built-in snapshot of another revision (an update is pending), FRA comes from the cache.
  auto catalog = catalog_of(5);
  auto record = testing::cache_record_of(catalog);
  // The first snapshot is HOB's, since catalog_of lists HOB first.
  record.snapshots.erase(record.snapshots.begin());
  world_.write_cache(record);
  auto service = make_service();
  nlohmann::json status = catalog_status_json(*service);
  EXPECT_EQ(status["generation"], 5);
  EXPECT_EQ(set_view(status, "FRA")["source"], "cache");
  EXPECT_EQ(set_view(status, "HOB")["source"], "bundled");
  EXPECT_EQ(set_view(status, "HOB")["update_pending"], true);

  // A cache older than the built-in catalog is passed over.
  world_.write_cache(testing::cache_record_of(catalog_of(2)));
  auto older = make_service();
  status = catalog_status_json(*older);
  EXPECT_EQ(status["generation"], 3);
  // The built-in generation 3 lists HOB alone, while the cached generation 2 has two sets, so a
  // count of one shows that nothing was taken from the cache.
  EXPECT_EQ(status["sets"].size(), 1u);
  EXPECT_EQ(set_view(status, "HOB")["source"], "bundled");
}

TEST_F(CatalogServiceTest, CreationFailsOnlyWithoutAnyVerifiedManifest) {
  // An empty object parses but has no manifest_text, so the built-in record yields no manifest.
  world_.builtin_record = "{}";
  CatalogServiceOptions options;
  options.cache_dir = world_.cache_dir();
  options.settings = world_.settings();
  // The options are passed as a copy because the second creation below uses them again. Clock and
  // thread starter keep their defaults, as this test requests no refresh.
  auto failed = CatalogService::create(options);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "signed fallback catalog must be valid: bundled manifest_text missing");

  // The built-in record is still broken here; one verified manifest from the cache is enough for
  // creation to succeed.
  world_.write_cache(testing::cache_record_of(catalog_of(5)));
  auto from_cache = CatalogService::create(options);
  ASSERT_TRUE(from_cache) << from_cache.error();
  EXPECT_EQ(catalog_status_json(**from_cache)["generation"], 5);
}

TEST_F(CatalogServiceTest, EntryForMatchesCodeAndFormatExactlyAndCopies) {
  world_.write_cache([&] {
    auto record = testing::cache_record_of(catalog_of(5));
    record.snapshots.pop_back();  // FRA is listed and usable but has no snapshot anywhere
    return record;
  }());
  auto service = make_service();
  // Each of the four misses has its own cause: letter case, an unlisted format, a listed set
  // without a snapshot, and an unlisted set.
  EXPECT_FALSE(catalog_entry_for(*service, "hob", "PremierDraft"));
  EXPECT_FALSE(catalog_entry_for(*service, "HOB", "TradDraft"));  // "Draft" in the name, not listed
  EXPECT_FALSE(catalog_entry_for(*service, "FRA", "PremierDraft"));
  EXPECT_FALSE(catalog_entry_for(*service, "XYZ", "PremierDraft"));
  auto pinned = catalog_entry_for(*service, "HOB", "Sealed");
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->source, SnapshotSource::cache);
  // Held as a separate string so that the last checks compare the pinned entry with a value that
  // cannot change along with it.
  const std::string pinned_revision = pinned->entry.source_revision;

  // A later refresh replaces the held snapshot; the copy stays as it was.
  world_.publish(catalog_of(6, "6"));
  // Forced, so admission does not depend on the clock. The catalog just published uses seed 6, so
  // HOB's revision must differ from the pinned one.
  spawn_catalog_refresh(*service, nullptr, true);
  threads_.run_all();
  auto fresh = catalog_entry_for(*service, "HOB", "Sealed");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->source, SnapshotSource::remote);
  EXPECT_NE(fresh->entry.source_revision, pinned_revision);
  EXPECT_EQ(pinned->entry.source_revision, pinned_revision);
  EXPECT_EQ(pinned->source, SnapshotSource::cache);
}

TEST_F(CatalogServiceTest, AdmissionDropsRequestsWhileRunningOrTooSoon) {
  // The refreshes in this test fail with 503, which shows that a failed refresh counts for the
  // interval like any other.
  go_offline();
  auto service = make_service();
  spawn_catalog_refresh(*service, nullptr, false);
  EXPECT_EQ(threads_.started(), 1u);
  // The flag is already set at admission, before the queued job has run at all.
  EXPECT_EQ(catalog_status_json(*service)["refreshing"], true);
  clock_.advance(5s);
  spawn_catalog_refresh(*service, nullptr, false);  // still running
  spawn_catalog_refresh(*service, nullptr, true);   // forced, but still running
  EXPECT_EQ(threads_.started(), 1u);
  threads_.run_all();
  EXPECT_FALSE(service->refreshing());

  // The interval runs from the start of a refresh, not its end. The job finished at 5 s, so those
  // 5 s are taken off here: 5 + 21,594 + 0.9 = 21,599.9 s, still too soon. At exactly 21,600 s the
  // next request is admitted, though only 21,595 s have passed since the end.
  clock_.advance(21'599s - 5s + 900ms);  // 21,599.9 s after the start
  spawn_catalog_refresh(*service, nullptr, false);
  EXPECT_EQ(threads_.started(), 1u);
  clock_.advance(100ms);  // 21,600 s
  spawn_catalog_refresh(*service, nullptr, false);
  EXPECT_EQ(threads_.started(), 2u);
  threads_.run_all();

  clock_.advance(60s);
  spawn_catalog_refresh(*service, nullptr, false);
  EXPECT_EQ(threads_.started(), 2u);
  spawn_catalog_refresh(*service, nullptr, true);  // forced, one minute after a finished refresh
  EXPECT_EQ(threads_.started(), 3u);
  threads_.run_all();
  // The forced start counts as the last start too.
  clock_.advance(21'599s);
  // This is 21,599 s after the forced start but 21,659 s after the unforced one before it. The
  // request would be admitted if forced starts were not recorded.
  spawn_catalog_refresh(*service, nullptr, false);
  EXPECT_EQ(threads_.started(), 3u);
}

TEST_F(CatalogServiceTest, OfflineRefreshFallsBackToTheCacheAndReportsTheError) {
  auto catalog = catalog_of(5);
  world_.publish(catalog);
  auto service = make_service();  // no cache yet: the built-in generation 3
  spawn_catalog_refresh(*service, nullptr, true);
  threads_.run_all();
  EXPECT_EQ(set_view(catalog_status_json(*service), "HOB")["source"], "remote");

  go_offline();
  // The payload paths must fail as well, so that the snapshots can come only from what the first
  // refresh left in the cache.
  world_.server.on("GET", catalog.set("HOB").entry["native"]["power"]["path"].get<std::string>(),
                   ScriptedReply{503, {}, ""});
  world_.server.on("GET", catalog.set("FRA").entry["native"]["power"]["path"].get<std::string>(),
                   ScriptedReply{503, {}, ""});
  auto sink = std::make_shared<RecordingSink>();
  // Exactly one interval is enough for an unforced refresh to be admitted.
  clock_.advance(kRefreshInterval);
  spawn_catalog_refresh(*service, sink, false);
  threads_.run_all();
  nlohmann::json status = catalog_status_json(*service);
  EXPECT_EQ(status["generation"], 5);
  EXPECT_EQ(status["last_error"], "catalog request failed: HTTP status 503");
  // The source goes from remote to cache although the generation stays at 5: the failed refresh
  // took the snapshots from the cache again.
  EXPECT_EQ(set_view(status, "HOB")["source"], "cache");
  // The first refresh had no sink, so this one event belongs to the failed pass. It is sent with
  // refreshing already false.
  ASSERT_EQ(sink->events().size(), 1u);
  EXPECT_EQ(sink->events()[0].first, "catalog-update");
  EXPECT_EQ(sink->events()[0].second["refreshing"], false);
  EXPECT_EQ(sink->events()[0].second["last_error"], "catalog request failed: HTTP status 503");

  // The next successful pass clears the error.
  world_.publish(catalog);
  // Forced because the clock has not moved since the failed pass, whose start began a new
  // interval. Publishing again has replaced the 503 for the manifest.
  spawn_catalog_refresh(*service, sink, true);
  threads_.run_all();
  EXPECT_TRUE(catalog_status_json(*service)["last_error"].is_null());
  EXPECT_EQ(sink->events().size(), 2u);
}

TEST_F(CatalogServiceTest, LowerGenerationNeverReplacesTheHeldCatalog) {
  world_.write_cache(testing::cache_record_of(catalog_of(9, "9")));
  auto service = make_service();
  const nlohmann::json before = catalog_status_json(*service);
  EXPECT_EQ(before["generation"], 9);

  // Offline, while another writer has put an older catalog in the cache.
  go_offline();
  // The file is replaced behind the running service, which still holds generation 9 in memory.
  world_.write_cache(testing::cache_record_of(catalog_of(7, "7")));
  spawn_catalog_refresh(*service, nullptr, true);
  threads_.run_all();
  nlohmann::json after = catalog_status_json(*service);
  EXPECT_EQ(after["generation"], 9);
  // Comparing the whole array also covers sources and revisions, so a single set taken from
  // generation 7 would show up.
  EXPECT_EQ(after["sets"], before["sets"]);
  EXPECT_EQ(after["last_error"], "catalog request failed: HTTP status 503");

  // Online with a rollback: refused before anything is written to the cache.
  std::filesystem::remove(world_.cache_file());
  // The cache file is gone and the built-in catalog is generation 3, so it is the generation 9
  // held in memory that makes 8 too old.
  world_.publish(catalog_of(8, "8"));
  spawn_catalog_refresh(*service, nullptr, true);
  threads_.run_all();
  after = catalog_status_json(*service);
  EXPECT_EQ(after["generation"], 9);
  EXPECT_EQ(after["last_error"], "remote manifest is older or conflicts at the same generation");
  EXPECT_FALSE(std::filesystem::exists(world_.cache_file()));
}

TEST_F(CatalogServiceTest, RefreshDropsSetsNoLongerListedOrUsable) {
  world_.publish(catalog_of(5));
  auto service = make_service();
  spawn_catalog_refresh(*service, nullptr, true);
  threads_.run_all();
  // FRA must be available first, or its absence after the next refresh would prove nothing.
  ASSERT_TRUE(catalog_entry_for(*service, "FRA", "Sealed"));

  // Generation 6 lists only HOB; generation 7 lists FRA again, but retired.
  auto only_hob = make_test_catalog({make_test_set("HOB", sample_cards(2), "6")}, world_.signer, 6);
  world_.publish(only_hob);
  spawn_catalog_refresh(*service, nullptr, true);
  threads_.run_all();
  EXPECT_FALSE(catalog_entry_for(*service, "FRA", "Sealed"));
  EXPECT_EQ(catalog_status_json(*service)["sets"].size(), 1u);

  auto retired = catalog_of(7, "7");
  retired.sets[1].entry["status"] = "retired";
  retired.sign(world_.signer);
  world_.publish(retired);
  spawn_catalog_refresh(*service, nullptr, true);
  threads_.run_all();
  EXPECT_FALSE(catalog_entry_for(*service, "FRA", "Sealed"));
  // A retired set stays in the list as unavailable, unlike generation 6, where FRA was missing
  // from the list altogether.
  EXPECT_EQ(set_view(catalog_status_json(*service), "FRA")["available"], false);
  // HOB has moved to the revision of generation 7, so that refresh was applied and FRA is not
  // missing because of a failed pass.
  EXPECT_EQ(set_view(catalog_status_json(*service), "HOB")["source_revision"],
            retired.set("HOB").entry["source_revision"].get<std::string>());
}

TEST_F(CatalogServiceTest, RefreshWithoutASinkStillUpdatesTheState) {
  world_.publish(catalog_of(5));
  auto service = make_service();
  // Admitted without force, since no refresh of this service has started before.
  spawn_catalog_refresh(*service, nullptr, false);
  threads_.run_all();
  EXPECT_EQ(catalog_status_json(*service)["generation"], 5);
  EXPECT_FALSE(service->refreshing());
}

// Runs under ThreadSanitizer too: a real refresh thread while other threads read the state.
TEST_F(CatalogServiceTest, ReadersSeeTheCatalogBeforeOrAfterARefreshNeverAMixture) {
  world_.publish(catalog_of(5));
  CatalogServiceOptions options;
  options.cache_dir = world_.cache_dir();
  options.settings = world_.settings();
  options.clock = &clock_;
  std::mutex threads_mutex;
  std::vector<std::thread> refresh_threads;
  // The starter is called from whichever reader thread gets a refresh admitted, so the vector
  // needs its own lock.
  options.start_thread = [&](std::function<void()> job) {
    std::lock_guard lock(threads_mutex);
    refresh_threads.emplace_back(std::move(job));
  };
  auto service = CatalogService::create(std::move(options));
  ASSERT_TRUE(service) << service.error();
  auto sink = std::make_shared<RecordingSink>();

  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    // The index is captured by value because the loop variable changes while the reader runs. The
    // other captures are references to locals, which stay valid because the readers are joined
    // below.
    readers.emplace_back([&, i] {
      while (!stop.load()) {
        nlohmann::json status = catalog_status_json(**service);
        // Generation 3 lists HOB alone; generation 5 lists HOB and FRA.
        std::size_t expected = status["generation"] == 3 ? 1u : 2u;
        // Both numbers come from one status call, so a mismatch such as generation 5 with a single
        // set means the state was read halfway through a change.
        if (status["sets"].size() != expected) ++mixed;
        (void)catalog_entry_for(**service, "HOB", "Sealed");
        // Reader 0 forces, so new refreshes keep starting as earlier ones end. The clock stands
        // still, so the unforced requests are dropped once a first refresh has started.
        spawn_catalog_refresh(**service, sink, i == 0);
      }
    });
  }
  while (sink->events().empty()) std::this_thread::yield();
  stop = true;
  // Readers are joined before the refresh threads because they are what adds to refresh_threads;
  // after this loop the vector can no longer grow.
  for (auto& reader : readers) reader.join();
  {
    std::lock_guard lock(threads_mutex);
    // Destroying a std::thread that is still joinable ends the program. Joining also lets the
    // final checks read a settled state.
    for (auto& thread : refresh_threads) thread.join();
  }
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(catalog_status_json(**service)["generation"], 5);
  EXPECT_EQ(set_view(catalog_status_json(**service), "FRA")["source"], "remote");
}

TEST(CatalogServiceHelpers, ListsAndPowerCopies) {
  EXPECT_EQ(string_list_to_value({"a", "b"}), nlohmann::json({"a", "b"}));
  // An empty list must become an empty array, not null.
  EXPECT_EQ(string_list_to_value({}), nlohmann::json::array());
  PowerCatalog catalog{"HOB", "Limited", "rev", {{1, 30.0}}, {{1, power::SharedJson(nlohmann::json{{"grade", "B"}})}},
                       {{1, RatingSourceNote{"17Lands", "B", false, true}}}};
  PowerCatalog copy = clone_power_catalog(catalog);
  // The original is changed in both maps after the copy was made; grade B and 30.0 in the copy
  // show that neither change reaches it.
  catalog.raw_evidence[1] = power::SharedJson(nlohmann::json{{"grade", "C"}});
  catalog.intrinsic[1] = 10.0;
  EXPECT_EQ(copy.raw_evidence.at(1)["grade"], "B");
  EXPECT_EQ(copy.intrinsic.at(1), 30.0);
}

}  // namespace
}  // namespace quor::draft::catalog

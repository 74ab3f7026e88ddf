#pragma once

// An Engine-like owner of everything the live advisor is lent: the draft state, a real
// card cache file, the rating memo, a loopback server standing in for the card service
// and 17Lands, a catalog service whose refresh jobs are recorded and never run, and a
// review facts file in a temporary folder.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "cards/card_cache.h"
#include "cards/card_identity_backfill.h"
#include "cards/card_row_memo.h"
#include "draft/advisor/advisor_context.h"
#include "draft/advisor/build_records.h"
#include "draft/advisor/build_records.h"
#include "draft/advisor/draft_view.h"
#include "draft/catalog/catalog_service.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace quor::draft::advisor::testing {

class FakeClock final : public catalog::MonotonicClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return now_; }
  void advance(std::chrono::steady_clock::duration by) { now_ += by; }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
};

class AdvisorWorld {
 public:
  // A catalog service over the given built-in catalog (the program's own by default),
  // with an empty cache folder and an unreachable publisher.
  explicit AdvisorWorld(catalog::BuiltinCatalogSource builtin = catalog::embedded_catalog_source())
      : db_(cards::ensure_card_cache_schema(dir_ / "cards.sqlite").value()) {
    scryfall_.api_base = server_.base_url();
    scryfall_.diagnostics = [](std::string_view) {};
    seventeen_lands_.base_url = server_.base_url();
    seventeen_lands_.data_dir = dir_ / "library";
    seventeen_lands_.now = [] { return std::chrono::system_clock::time_point(std::chrono::sys_days{std::chrono::year{2026} / 5 / 1}); };
    seventeen_lands_.time_limit = std::chrono::seconds(5);
    // The card service knows no card: every name asked for comes back as not found.
    server_.on("POST", "/cards/collection", [](const quor::testing::RecordedRequest& request) {
      nlohmann::json reply = {{"data", nlohmann::json::array()}, {"not_found", nlohmann::json::array()}};
      const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
      if (body.is_object() && body.contains("identifiers")) reply["not_found"] = body["identifiers"];
      return quor::testing::ScriptedReply{200, {{"Content-Type", "application/json"}}, reply.dump()};
    });

    catalog::CatalogServiceOptions options;
    options.cache_dir = dir_ / "catalog";
    options.settings.base_url = server_.base_url();
    options.settings.builtin = builtin;
    options.clock = &clock_;
    options.start_thread = [this](std::function<void()> job) {
      ++refreshes_started;
      jobs_.push_back(std::move(job));
    };
    auto service = catalog::CatalogService::create(std::move(options));
    if (!service) throw std::runtime_error(service.error());
    catalog_ = std::move(*service);
    builtin_ = builtin;
  }

  AdvisorContext context() {
    return AdvisorContext{.pool = pool,
                          .seen_packs = seen_packs,
                          .event_name = event_name,
                          .draft = draft,
                          .draft_summary = draft_summary,
                          .catalogs = catalogs,
                          .drafts = drafts,
                          .ratings_cache = ratings_cache,
                          .seventeen_lands = seventeen_lands_,
                          .cards = card_context_,
                          .catalog = *catalog_,
                          .builtin_catalog = builtin_,
                          .review_facts_file = facts_file(),
                          .priors = &priors_,
                          .unrated_evidence = &unrated_evidence_,
                          .power_catalogs = &power_catalogs_,
                          .rating_views = &rating_views_,
                          .deck_traits = &deck_traits_};
  }

  // Runs the recorded refreshes (each fails against the server) and lets the refresh
  // interval pass, so that the next request is admitted and counted again.
  void finish_refreshes() {
    auto jobs = std::move(jobs_);
    jobs_.clear();
    for (auto& job : jobs) job();
    clock_.advance(std::chrono::hours(7));
  }

  void set_replaying(bool replaying) { card_context_.replaying = replaying; }
  // The card service's requests go to `worker` (none: they are made during the call),
  // through `transport` (none: the loopback server's).
  void use_request_worker(util::RequestWorker* worker, util::HttpTransport* transport = nullptr) {
    card_context_.request_worker = worker;
    scryfall_.transport = transport;
  }
  void forget_card_rows() { card_rows_.clear(); }
  std::filesystem::path facts_file() const { return dir_ / "card-review-facts.json"; }
  SQLite::Database& cards_db() { return db_; }
  quor::testing::LoopbackServer& server() { return server_; }
  catalog::CatalogService& catalog_service() { return *catalog_; }
  // Requests the server saw to `path`.
  std::size_t requests_to(std::string_view path) const {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) count += request.path == path ? 1 : 0;
    return count;
  }

  // The Engine's fields.
  std::vector<uint32_t> pool;
  std::vector<SeenPack> seen_packs;
  std::string event_name;
  std::optional<DraftView> draft;
  std::optional<DraftSummary> draft_summary;
  PinnedCatalogs catalogs;
  DraftLedger drafts;
  ratings::RatingsCache ratings_cache;
  int refreshes_started = 0;

 private:
  quor::testing::TempDir dir_;
  quor::testing::LoopbackServer server_;
  SQLite::Database db_;
  std::unordered_set<uint32_t> identity_tried_;
  std::unordered_set<uint32_t> image_tried_;
  cards::ScryfallEndpoint scryfall_;
  ratings::SeventeenLandsEndpoint seventeen_lands_;
  cards::CardRowMemo card_rows_{db_};
  power::ProvisionalPriorMemo priors_;
  power::UnratedEvidenceMemo unrated_evidence_;
  power::PowerCatalogMemo power_catalogs_;
  ratings::RatingViewMemo rating_views_;
  DeckTraitsMemo deck_traits_;
  cards::CardBackfillContext card_context_{db_, identity_tried_, image_tried_, false, scryfall_,
                                           [] { return std::optional<std::filesystem::path>(); }, &card_rows_};
  FakeClock clock_;
  std::vector<std::function<void()>> jobs_;
  std::unique_ptr<catalog::CatalogService> catalog_;
  catalog::BuiltinCatalogSource builtin_;
};

}  // namespace quor::draft::advisor::testing

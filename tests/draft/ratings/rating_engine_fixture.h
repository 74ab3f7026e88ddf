#pragma once

// The Engine's rating state for tests: a real card cache file, a loopback server that
// stands in for both the 17Lands service and the card service, a fixed clock and a
// temporary rating library folder.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cards/card_cache.h"
#include "cards/card_identity_backfill.h"
#include "draft/ratings/rating_engine.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace quor::draft::ratings::testing {

inline constexpr std::string_view kRatingsPath = "/card_ratings/data";
inline constexpr std::string_view kCollectionPath = "/cards/collection";

class RatingEngineFixture : public ::testing::Test {
 protected:
  RatingEngineFixture() : db_(cards::ensure_card_cache_schema(dir_ / "cards.sqlite").value()) {
    using namespace std::chrono_literals;
    client_.base_url = server_.base_url();
    // The folder is only named here, not created; a test that puts a reply there itself has to
    // create it first.
    client_.data_dir = library();
    // The clock reads now_ at each call, so a test moves time on by changing that member.
    client_.now = [this] { return now_; };
    client_.time_limit = 5s;
    scryfall_.api_base = server_.base_url();
    scryfall_.diagnostics = [this](std::string_view line) { diagnostics_.emplace_back(line); };
    // Unknown cards are not found; tests script collection replies where they need them.
    server_.on("POST", std::string(kCollectionPath), quor::testing::ScriptedReply{200, {}, R"({"data":[],"not_found":[]})"});
  }

  // Engines made by separate calls work on the same members: what one leaves in cache_, the next
  // one finds.
  RatingEngine engine() { return RatingEngine{cache_, card_context_, client_, pinned_}; }
  std::filesystem::path library() const { return dir_ / "library"; }

  void serve_ratings(quor::testing::ScriptedReply reply) { server_.on("GET", std::string(kRatingsPath), std::move(reply)); }
  // Counts over the server's whole log, so a test that runs several rounds has to subtract the
  // count from before each round.
  std::size_t rating_requests() const { return requests_to(kRatingsPath).size(); }
  // The card names asked for by each collection request.
  std::vector<std::vector<std::string>> collection_names() const {
    std::vector<std::vector<std::string>> all;
    for (const auto& request : requests_to(kCollectionPath)) {
      std::vector<std::string> names;
      // A body that is not JSON, or an identifier without a name, throws here and so fails the
      // test.
      const nlohmann::json body = nlohmann::json::parse(request.body);
      for (const auto& identifier : body.at("identifiers")) {
        names.push_back(identifier.at("name"));
      }
      all.push_back(std::move(names));
    }
    return all;
  }
  std::vector<quor::testing::RecordedRequest> requests_to(std::string_view path) const {
    std::vector<quor::testing::RecordedRequest> matching;
    for (auto& request : server_.requests()) {
      if (request.path == path) matching.push_back(request);
    }
    return matching;
  }
  void add_card(uint32_t id, std::string name, std::string colors = "", std::string type_line = "",
                std::string rarity = "common") {
    cards::PlaceholderCard card{id, std::move(name), std::move(colors), std::move(type_line), std::move(rarity),
                                std::nullopt};
    // A failed ASSERT returns from this helper only, and the calling test goes on. It also
    // requires the helper to return void.
    ASSERT_TRUE(cards::insert_placeholder_cards(db_, std::span(&card, 1)));
  }

  // Members are constructed in the order written and destroyed in reverse. The database file lies
  // under dir_, and card_context_ is built from db_, the two sets and scryfall_, so each of these
  // must stay above its user.
  quor::testing::TempDir dir_;
  quor::testing::LoopbackServer server_;
  SQLite::Database db_;
  std::unordered_set<uint32_t> identity_tried_;
  std::unordered_set<uint32_t> image_tried_;
  cards::ScryfallEndpoint scryfall_;
  std::vector<std::string> diagnostics_;
  cards::CardBackfillContext card_context_{db_, identity_tried_, image_tried_, false, scryfall_,
                                           [] { return std::optional<std::filesystem::path>(); }};
  SeventeenLandsEndpoint client_;
  RatingsCache cache_;
  std::optional<PinnedCatalogView> pinned_;
  // A test that compares with real file times has to set this to the real clock first.
  std::chrono::system_clock::time_point now_ = std::chrono::sys_days{std::chrono::year{2026} / 5 / 1};
};

}  // namespace quor::draft::ratings::testing

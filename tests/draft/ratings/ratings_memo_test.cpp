#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "cards/card_cache.h"
#include "draft/ratings/rating_engine.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace quor::draft::ratings {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::ScriptedReply;
using testing::TempDir;

constexpr std::string_view kReply = R"([{"mtga_id": 101, "name": "Otter Scout", "color": "U", "rarity": "common",
                                         "types": ["Creature - Otter Scout"]},
                                        {"mtga_id": 102, "name": "Badger Pal"}])";

// The Engine's rating state around a real card cache file and a loopback 17Lands service.
class RatingsMemo : public ::testing::Test {
 protected:
  RatingsMemo() : db_(cards::ensure_card_cache_schema(dir_ / "cards.sqlite").value()) {
    client_.base_url = server_.base_url();
    client_.data_dir = dir_ / "library";
    client_.now = [this] { return now_; };
    client_.time_limit = 5s;
  }

  RatingEngine engine() {
    CardDataServices services;
    services.backfill_card_metadata = [this](std::span<const std::string> names) {
      metadata_requests_.emplace_back(names.begin(), names.end());
      return std::vector<cards::CardMetadataRecord>{{"Otter Scout", "{1}{U}", 2.0f, "U", "Creature - Otter Scout", "common", "BLB"}};
    };
    return RatingEngine{cache_, db_, client_, std::move(services), std::nullopt, false};
  }
  std::size_t requests() const { return server_.requests().size(); }

  TempDir dir_;
  LoopbackServer server_;
  SQLite::Database db_;
  SeventeenLandsClient client_;
  RatingsCache cache_;
  std::chrono::system_clock::time_point now_ = std::chrono::sys_days{std::chrono::year{2026} / 5 / 1};
  std::vector<std::vector<std::string>> metadata_requests_;
};

TEST_F(RatingsMemo, RefreshStoresTheMapAndCompletesTheCardCache) {
  server_.on("GET", "/card_ratings/data", ScriptedReply{200, {}, std::string(kReply)});
  RatingEngine rating_engine = engine();
  const RatingMap& ratings = cached_17lands_ratings(rating_engine, "BLB", "PremierDraft");
  EXPECT_EQ(ratings.size(), 2u);
  ASSERT_TRUE(cache_.contains("BLB_PremierDraft"));
  EXPECT_EQ(cache_.at("BLB_PremierDraft").fetched_at, now_);

  // Both rated cards got a row; the one the card service knows got its metadata.
  std::optional<cards::CachedCard> otter = cards::get_cached_card(db_, 101).value();
  ASSERT_TRUE(otter);
  EXPECT_EQ(otter->mana_cost, "{1}{U}");
  EXPECT_EQ(otter->set_code, "BLB");
  EXPECT_TRUE(cards::get_cached_card(db_, 102).value());
  ASSERT_EQ(metadata_requests_.size(), 1u);
  EXPECT_THAT(metadata_requests_[0], ::testing::UnorderedElementsAre("Otter Scout", "Badger Pal"));
}

TEST_F(RatingsMemo, EntriesStayFreshForSixHoursOrWhenDatedInTheFuture) {
  server_.on("GET", "/card_ratings/data", ScriptedReply{200, {}, std::string(kReply)});
  struct Case {
    std::chrono::nanoseconds age;
    bool refreshes;
  };
  const Case cases[] = {{21600s, false}, {21600s + 1ns, true}, {-2h, false}};
  for (const Case& c : cases) {
    cache_["BLB_PremierDraft"] = RatingsCacheEntry{now_ - c.age, {}};
    const std::size_t before = requests();
    RatingEngine rating_engine = engine();
    const RatingMap& ratings = cached_17lands_ratings(rating_engine, "BLB", "PremierDraft");
    EXPECT_EQ(requests() - before, c.refreshes ? 1u : 0u) << c.age.count();
    EXPECT_EQ(ratings.size(), c.refreshes ? 2u : 0u) << c.age.count();
  }
}

TEST_F(RatingsMemo, FailedFetchStoresAnEmptyMapForSixHours) {
  server_.on("GET", "/card_ratings/data", ScriptedReply{500, {}, "down"});
  cards::PlaceholderCard lacking{7, "Needs Cost", "", "", "", std::nullopt};
  ASSERT_TRUE(cards::insert_placeholder_cards(db_, std::span(&lacking, 1)));
  cache_["BLB_PremierDraft"] = RatingsCacheEntry{now_ - 7h, {{1, Rating{.mtga_id = 1, .name = "Old"}}}};

  RatingEngine rating_engine = engine();
  EXPECT_TRUE(cached_17lands_ratings(rating_engine, "BLB", "PremierDraft").empty());
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(metadata_requests_.size(), 1u);  // the card backfill ran all the same

  now_ += 5h;
  EXPECT_TRUE(cached_17lands_ratings(rating_engine, "BLB", "PremierDraft").empty());
  EXPECT_EQ(requests(), 1u);

  // A set code that cannot be asked for stores an empty map without a request.
  EXPECT_TRUE(cached_17lands_ratings(rating_engine, "../BLB", "PremierDraft").empty());
  EXPECT_TRUE(cache_.contains("../BLB_PremierDraft"));
  EXPECT_EQ(requests(), 1u);
}

TEST_F(RatingsMemo, AsksTheCardServiceForAtMostSeventyFiveNamesAndNotForNone) {
  server_.on("GET", "/card_ratings/data", ScriptedReply{500, {}, ""});
  RatingEngine rating_engine = engine();
  cached_17lands_ratings(rating_engine, "AAA", "PremierDraft");
  EXPECT_TRUE(metadata_requests_.empty());

  std::vector<cards::PlaceholderCard> lacking;
  for (uint32_t id = 1; id <= 200; ++id) lacking.push_back({id, "Card " + std::to_string(id), "", "", "", std::nullopt});
  ASSERT_TRUE(cards::insert_placeholder_cards(db_, lacking));
  const std::vector<std::string> in_cache_order = cards::names_without_mana_cost(db_).value();
  cached_17lands_ratings(rating_engine, "BBB", "PremierDraft");
  ASSERT_EQ(metadata_requests_.size(), 1u);
  EXPECT_EQ(metadata_requests_[0], std::vector<std::string>(in_cache_order.begin(), in_cache_order.begin() + 75));
}

}  // namespace
}  // namespace quor::draft::ratings

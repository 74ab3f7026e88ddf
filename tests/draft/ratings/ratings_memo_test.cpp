#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "rating_engine_fixture.h"
#include "util/request_worker.h"

namespace quor::draft::ratings {
namespace {

using namespace std::chrono_literals;
using quor::testing::ScriptedReply;

constexpr std::string_view kReply = R"([{"mtga_id": 101, "name": "Otter Scout", "color": "U", "rarity": "common",
                                         "types": ["Creature - Otter Scout"]},
                                        {"mtga_id": 102, "name": "Badger Pal"}])";

constexpr std::string_view kOtterCard = R"({"object":"list","not_found":[],"data":[{"name":"Otter Scout",
    "mana_cost":"{1}{U}","cmc":2.0,"colors":["U"],"type_line":"Creature - Otter Scout","rarity":"common","set":"blb"}]})";

class RatingsMemo : public testing::RatingEngineFixture {};

TEST_F(RatingsMemo, RefreshStoresTheMapAndCompletesTheCardCache) {
  serve_ratings({200, {}, std::string(kReply)});
  server_.on("POST", std::string(testing::kCollectionPath), ScriptedReply{200, {}, std::string(kOtterCard)});
  RatingEngine rating_engine = engine();
  const RatingMap& ratings = cached_17lands_ratings(rating_engine, "BLB", "PremierDraft");
  EXPECT_EQ(ratings.size(), 2u);
  ASSERT_TRUE(cache_.contains("BLB_PremierDraft"));
  EXPECT_EQ(cache_.at("BLB_PremierDraft").fetched_at, now_);

  // Both rated cards got a row; the one the card service knows got its metadata.
  std::optional<cards::CachedCard> otter = cards::get_cached_card(db_, 101).value();
  ASSERT_TRUE(otter);
  EXPECT_EQ(otter->mana_cost, "{1}{U}");
  EXPECT_EQ(otter->set_code, "blb");
  EXPECT_TRUE(cards::get_cached_card(db_, 102).value());
  ASSERT_EQ(collection_names().size(), 1u);
  EXPECT_THAT(collection_names()[0], ::testing::UnorderedElementsAre("Otter Scout", "Badger Pal"));
}

TEST_F(RatingsMemo, EntriesStayFreshForSixHoursOrWhenDatedInTheFuture) {
  serve_ratings({200, {}, std::string(kReply)});
  struct Case {
    std::chrono::nanoseconds age;
    bool refreshes;
  };
  const Case cases[] = {{21600s, false}, {21600s + 1ns, true}, {-2h, false}};
  for (const Case& c : cases) {
    cache_["BLB_PremierDraft"] = RatingsCacheEntry{now_ - c.age, {}};
    const std::size_t before = rating_requests();
    RatingEngine rating_engine = engine();
    const RatingMap& ratings = cached_17lands_ratings(rating_engine, "BLB", "PremierDraft");
    EXPECT_EQ(rating_requests() - before, c.refreshes ? 1u : 0u) << c.age.count();
    EXPECT_EQ(ratings.size(), c.refreshes ? 2u : 0u) << c.age.count();
  }
}

TEST_F(RatingsMemo, FailedFetchStoresAnEmptyMapForSixHours) {
  serve_ratings({500, {}, "down"});
  add_card(7, "Needs Cost");
  cache_["BLB_PremierDraft"] = RatingsCacheEntry{now_ - 7h, {{1, Rating{.mtga_id = 1, .name = "Old"}}}};

  RatingEngine rating_engine = engine();
  EXPECT_TRUE(cached_17lands_ratings(rating_engine, "BLB", "PremierDraft").empty());
  EXPECT_EQ(rating_requests(), 1u);
  EXPECT_EQ(collection_names().size(), 1u);  // the card backfill ran all the same

  now_ += 5h;
  EXPECT_TRUE(cached_17lands_ratings(rating_engine, "BLB", "PremierDraft").empty());
  EXPECT_EQ(rating_requests(), 1u);

  // A set code that cannot be asked for stores an empty map without a request.
  EXPECT_TRUE(cached_17lands_ratings(rating_engine, "../BLB", "PremierDraft").empty());
  EXPECT_TRUE(cache_.contains("../BLB_PremierDraft"));
  EXPECT_EQ(rating_requests(), 1u);
}

TEST_F(RatingsMemo, AsksTheCardServiceForAtMostSeventyFiveNamesAndNotForNone) {
  serve_ratings({500, {}, ""});
  RatingEngine rating_engine = engine();
  cached_17lands_ratings(rating_engine, "AAA", "PremierDraft");
  EXPECT_TRUE(collection_names().empty());

  std::vector<cards::PlaceholderCard> lacking_cost;
  for (uint32_t id = 1; id <= 200; ++id) lacking_cost.push_back({id, "Card " + std::to_string(id), "", "", "", {}});
  ASSERT_TRUE(cards::insert_placeholder_cards(db_, lacking_cost));
  const std::vector<std::string> in_cache_order = cards::names_without_mana_cost(db_).value();
  cached_17lands_ratings(rating_engine, "BBB", "PremierDraft");
  ASSERT_EQ(collection_names().size(), 1u);
  EXPECT_EQ(collection_names()[0], std::vector<std::string>(in_cache_order.begin(), in_cache_order.begin() + 75));
}

// With a request worker (as the Engine runs it, `lock` standing for the Engine's) the
// call never waits for the service: a stale cached reply serves at once, and the
// service's answer replaces it once the lock is free.
TEST_F(RatingsMemo, WithAWorkerWhatIsAtHandServesAndTheAnswerReplacesIt) {
  std::filesystem::create_directories(library());
  const std::filesystem::path cached = library() / "ratings_BLB_PremierDraft.json";
  std::ofstream(cached) << R"([{"mtga_id": 101, "name": "Stale Otter"}])";
  std::filesystem::last_write_time(cached, std::filesystem::file_time_type::clock::now() - 7h);
  now_ = std::chrono::system_clock::now();
  serve_ratings({200, {}, std::string(kReply)});

  std::mutex lock;
  util::RequestWorker worker([&lock](const std::function<void()>& use) {
    std::lock_guard held(lock);
    use();
  });
  card_context_.request_worker = &worker;
  {
    std::lock_guard held(lock);
    RatingEngine rating_engine = engine();
    const RatingMap& ratings = cached_17lands_ratings(rating_engine, "BLB", "PremierDraft");
    ASSERT_EQ(ratings.size(), 1u);
    EXPECT_EQ(ratings.at(101).name, "Stale Otter");
  }
  worker.wait_until_idle();
  card_context_.request_worker = nullptr;
  EXPECT_EQ(rating_requests(), 1u);
  ASSERT_EQ(cache_.at("BLB_PremierDraft").ratings.size(), 2u);
  EXPECT_EQ(cache_.at("BLB_PremierDraft").ratings.at(101).name, "Otter Scout");
  // The cards without a mana cost were asked for after the answer, on the worker too.
  ASSERT_EQ(collection_names().size(), 1u);
  EXPECT_THAT(collection_names()[0], ::testing::UnorderedElementsAre("Stale Otter", "Badger Pal"));
}

}  // namespace
}  // namespace quor::draft::ratings

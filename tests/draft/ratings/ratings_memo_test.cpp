#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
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

// A failed request is asked again by a later call after 30 s, 2 min, 10 min, then 6
// hours, while what was at hand (a stale cached reply, or nothing) serves; a success
// starts the waits over. The card service's metadata request is asked again the same
// way. Each step is a call at a time after the first, with the services' statuses then.
TEST_F(RatingsMemo, FailedRequestsAreAskedAgainAfterAGrowingWait) {
  struct Step {
    std::chrono::seconds at;
    int ratings_status;
    int collection_status;
    std::size_t ratings_requests;     // in all, after the call
    std::size_t collection_requests;  // in all, after the call
    std::string served;               // the name of card 101, or "" when no ratings serve
  };
  struct Case {
    std::string name;
    bool stale_reply;  // a cached reply from a week ago is at hand
    std::vector<Step> steps;
  };
  const std::string stale = "Stale Otter";
  const std::string fresh = "Otter Scout";
  const std::vector<Case> cases = {
      {"no cached reply: 503 three times, then the answer",
       false,
       {{0s, 503, 200, 1, 1, ""},
        {29s, 503, 200, 1, 1, ""},
        {30s, 503, 200, 2, 2, ""},
        {149s, 503, 200, 2, 2, ""},
        {150s, 503, 200, 3, 3, ""},
        {749s, 200, 200, 3, 3, ""},
        {750s, 200, 200, 4, 4, fresh},
        {750s + 6h, 200, 200, 4, 4, fresh}}},
      {"the stale reply serves until the answer",
       true,
       {{0s, 503, 200, 1, 1, stale}, {30s, 503, 200, 2, 2, stale}, {150s, 200, 200, 3, 3, fresh}}},
      {"after four failures the entry's 6 hours",
       false,
       {{0s, 503, 200, 1, 1, ""},
        {30s, 503, 200, 2, 2, ""},
        {150s, 503, 200, 3, 3, ""},
        {750s, 503, 200, 4, 4, ""},
        {6h, 200, 200, 4, 4, ""},
        {6h + 1s, 200, 200, 5, 5, fresh}}},
      {"a success starts the waits over",
       false,
       {{0s, 503, 200, 1, 1, ""},
        {30s, 503, 200, 2, 2, ""},
        {150s, 200, 200, 3, 3, fresh},
        // Stale 6 hours after the answer: asked again, failed, and asked 30 s later.
        {150s + 6h + 1s, 503, 200, 4, 4, fresh},
        {150s + 6h + 30s, 503, 200, 4, 4, fresh},
        {150s + 6h + 31s, 200, 200, 5, 5, fresh}}},
      {"the metadata request failed is asked again alone",
       false,
       {{0s, 200, 503, 1, 1, fresh},
        {29s, 200, 503, 1, 1, fresh},
        {30s, 200, 503, 1, 2, fresh},
        {150s, 200, 200, 1, 3, fresh},
        {3h, 200, 200, 1, 3, fresh}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On the real clock's date, so that the reply file written by an answer ages with it.
    const std::chrono::system_clock::time_point start = std::chrono::system_clock::now();
    const std::size_t ratings_before = rating_requests();
    const std::size_t collections_before = collection_names().size();
    cache_.clear();
    std::filesystem::remove_all(library());
    if (c.stale_reply) {
      std::filesystem::create_directories(library());
      const std::filesystem::path cached = library() / "ratings_BLB_PremierDraft.json";
      std::ofstream(cached) << R"([{"mtga_id": 101, "name": "Stale Otter"}])";
      std::filesystem::last_write_time(cached, std::filesystem::file_time_type::clock::now() - 7 * 24h);
    }
    // A card without a mana cost, so that each metadata request has a name to ask for.
    db_.exec("DELETE FROM cards");
    add_card(7, "Needs Cost");
    for (const Step& step : c.steps) {
      now_ = start + step.at;
      serve_ratings({step.ratings_status, {}, step.ratings_status == 200 ? std::string(kReply) : "busy"});
      server_.on("POST", std::string(testing::kCollectionPath),
                 ScriptedReply{step.collection_status, {}, R"({"data":[],"not_found":[]})"});
      RatingEngine rating_engine = engine();
      const RatingMap& ratings = cached_17lands_ratings(rating_engine, "BLB", "PremierDraft");
      const auto at = std::chrono::duration_cast<std::chrono::seconds>(step.at).count();
      EXPECT_EQ(rating_requests() - ratings_before, step.ratings_requests) << at << " s";
      EXPECT_EQ(collection_names().size() - collections_before, step.collection_requests) << at << " s";
      const auto card = ratings.find(101);
      EXPECT_EQ(card == ratings.end() ? "" : card->second.name, step.served) << at << " s";
    }
  }
}

TEST_F(RatingsMemo, ASetThatCannotBeAskedForStoresAnEmptyMapAndIsNotAsked) {
  serve_ratings({500, {}, "down"});
  RatingEngine rating_engine = engine();
  for (std::chrono::seconds later : {0s, 30s, 25'200s}) {
    now_ += later;
    EXPECT_TRUE(cached_17lands_ratings(rating_engine, "../BLB", "PremierDraft").empty());
  }
  EXPECT_TRUE(cache_.contains("../BLB_PremierDraft"));
  EXPECT_EQ(rating_requests(), 0u);
}

// The worker busy and its queue full: the request is refused, and goes out at the next
// call rather than 6 hours later.
TEST_F(RatingsMemo, ARequestTheWorkerRefusesGoesOutAtTheNextCall) {
  now_ = std::chrono::system_clock::now();
  serve_ratings({200, {}, std::string(kReply)});
  std::mutex lock;
  util::RequestWorker worker([&lock](const std::function<void()>& use) {
    std::lock_guard held(lock);
    use();
  });
  std::promise<void> release;
  std::promise<void> entered;
  ASSERT_TRUE(worker.queue([&, held = release.get_future().share()](util::RequestWorker::Job&) {
    entered.set_value();
    held.wait();
  }));
  entered.get_future().wait();
  for (std::size_t i = 0; i < util::RequestWorker::kMaxWaitingJobs; ++i) {
    ASSERT_TRUE(worker.queue([](util::RequestWorker::Job&) {}));
  }
  card_context_.request_worker = &worker;
  const auto call = [&] {
    std::lock_guard held(lock);
    RatingEngine rating_engine = engine();
    return cached_17lands_ratings(rating_engine, "BLB", "PremierDraft").size();
  };
  EXPECT_EQ(call(), 0u);
  release.set_value();
  worker.wait_until_idle();
  EXPECT_EQ(rating_requests(), 0u);

  EXPECT_EQ(call(), 0u);
  worker.wait_until_idle();
  card_context_.request_worker = nullptr;
  EXPECT_EQ(rating_requests(), 1u);
  EXPECT_EQ(cache_.at("BLB_PremierDraft").ratings.size(), 2u);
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

// A practice draft puts its table in the entry while the service's answer is on its way:
// the table stays (the practice ranks by it and names its own source), and the answer
// waits on disk as the cached reply.
TEST_F(RatingsMemo, AnAnswerLeavesAPracticeTableThatTookTheEntrysPlace) {
  now_ = std::chrono::system_clock::now();
  serve_ratings({200, {}, std::string(kReply)});
  std::mutex lock;
  util::RequestWorker worker([&lock](const std::function<void()>& use) {
    std::lock_guard held(lock);
    use();
  });
  card_context_.request_worker = &worker;
  RatingMap practice_table;
  practice_table.emplace(101, Rating{.mtga_id = 101, .name = "From The Catalog"});
  {
    std::lock_guard held(lock);
    RatingEngine rating_engine = engine();
    EXPECT_TRUE(cached_17lands_ratings(rating_engine, "BLB", "PremierDraft").empty());
    EXPECT_EQ(cache_.at("BLB_PremierDraft").origin, RatingsOrigin::nothing_at_hand);
    cache_["BLB_PremierDraft"] = RatingsCacheEntry{
        .fetched_at = now_, .ratings = practice_table, .requests = {}, .origin = RatingsOrigin::practice_table};
  }
  worker.wait_until_idle();
  card_context_.request_worker = nullptr;
  EXPECT_EQ(rating_requests(), 1u);
  EXPECT_EQ(cache_.at("BLB_PremierDraft").ratings, practice_table);
  EXPECT_EQ(cache_.at("BLB_PremierDraft").origin, RatingsOrigin::practice_table);
  EXPECT_TRUE(std::filesystem::exists(library() / "ratings_BLB_PremierDraft.json"));

  // A fresh session: the reply on disk serves without a request, named as the cached
  // reply; without it the answer takes the entry, named as the answer.
  cache_.clear();
  RatingEngine rating_engine = engine();
  EXPECT_EQ(cached_17lands_ratings(rating_engine, "BLB", "PremierDraft").size(), 2u);
  EXPECT_EQ(cache_.at("BLB_PremierDraft").origin, RatingsOrigin::cached_reply);
  EXPECT_EQ(rating_requests(), 1u);
  cache_.clear();
  std::filesystem::remove(library() / "ratings_BLB_PremierDraft.json");
  EXPECT_EQ(cached_17lands_ratings(rating_engine, "BLB", "PremierDraft").size(), 2u);
  EXPECT_EQ(cache_.at("BLB_PremierDraft").origin, RatingsOrigin::service_answer);
  EXPECT_EQ(rating_requests(), 2u);
}

}  // namespace
}  // namespace quor::draft::ratings

#include "draft/advisor/practice_commands.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "advisor_fixture.h"
#include "draft/catalog/catalog_fixtures.h"
#include "support/temp_dir.h"

namespace quor::draft::advisor {
namespace {

using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::Pair;
using ::testing::StartsWith;

// The application handle as the tests see it: every event in order.
class RecordingSink final : public catalog::CatalogEventSink {
 public:
  Status emit(std::string_view event, const nlohmann::json& payload) override {
    events.emplace_back(std::string(event), payload);
    return {};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : events) out.push_back(name);
    return out;
  }
  std::vector<std::pair<std::string, nlohmann::json>> events;
};

const auto kNow = std::chrono::system_clock::time_point(std::chrono::sys_days{std::chrono::year{2026} / 5 / 1});

// The Engine's practice fields over the advisor fixture, with a recording application handle.
class Practice {
 public:
  explicit Practice(catalog::BuiltinCatalogSource builtin = catalog::embedded_catalog_source())
      : world(std::move(builtin)),
        sink(std::make_shared<RecordingSink>()),
        services{.catalog = world.catalog_service(),
                 .app = sink,
                 .clock = [] { return kNow; },
                 .rating_library = library.path()},
        state{world.cards_db(), world.ratings_cache, sim, world.catalogs} {}

  Result<SimStartReply> start(std::string_view set, std::string_view format, uint64_t seed) {
    Result<PracticeDeal> deal = deal_practice_draft(services, set, format, seed);
    if (!deal) return fail(deal.error());
    return sim_start(state, services, std::move(*deal));
  }

  testing::AdvisorWorld world;
  quor::testing::TempDir library;
  std::shared_ptr<RecordingSink> sink;
  std::optional<SimDraftState> sim;
  PracticeServices services;
  PracticeState state;
};

TEST(PracticePickComparison, NotesByRank) {
  std::vector<PackCard> suggestions = {{.arena_id = 1, .name = "Best"}, {.arena_id = 2, .name = "Second"},
                                       {.arena_id = 3, .name = "Third"}, {.arena_id = 4, .name = "Fourth"}};
  struct Case {
    uint32_t chosen;
    uint32_t rank;
    PickComparison expected;
  };
  const Case cases[] = {
      {1, 1, {"Best", 1, "Best", "Matched the top recommendation."}},
      {2, 2, {"Second", 2, "Best", "Close alternative; top recommendation was Best."}},
      {3, 3, {"Third", 3, "Best", "Close alternative; top recommendation was Best."}},
      {4, 4, {"Fourth", 4, "Best", "Different choice; top recommendation was Best."}},
      {99, 0, {"#99", 0, "Best", "Close alternative; top recommendation was Best."}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(practice_pick_comparison(suggestions, c.chosen, c.rank, "Best"), c.expected) << c.chosen;
  }
}

TEST(PracticeCommands, AWholeDraftOnTheBuiltInCatalog) {
  Practice practice;
  Result<SimStartReply> started = practice.start("HOB", "PremierDraft", 7);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(practice.world.refreshes_started, 1);

  // The reply: the state, the first pack ranked, and the pinned snapshot described.
  nlohmann::json reply = sim_start_reply_to_value(*started);
  EXPECT_EQ(reply["draft"]["set"], "HOB");
  EXPECT_EQ(reply["draft"]["pick_number"], 0);
  EXPECT_EQ(reply["suggestions"].size(), 15u);
  EXPECT_EQ(reply["catalog"]["source"], "bundled");
  EXPECT_EQ(reply["catalog"]["status"], "offline/cache");
  EXPECT_EQ(reply["catalog"]["freshness"], "Unknown");
  EXPECT_EQ(reply["catalog"]["catalog_revision"], practice.sim->catalog_revision);
  EXPECT_EQ(reply["catalog"]["source_revision"], practice.world.catalogs.sim->entry.source_revision);

  // Stored: the draft, the pin and the rating table under the set and format, stamped now.
  ASSERT_TRUE(practice.sim);
  ASSERT_TRUE(practice.world.catalogs.sim);
  ASSERT_TRUE(practice.world.ratings_cache.contains("HOB_PremierDraft"));
  EXPECT_EQ(practice.world.ratings_cache.at("HOB_PremierDraft").fetched_at, kNow);

  // Announced: the practice payload, then the activity.
  ASSERT_THAT(practice.sink->names(), ElementsAre("sim-draft", "activity-update"));
  const nlohmann::json& payload = practice.sink->events[0].second;
  EXPECT_EQ(payload["practice"], true);
  const nlohmann::json& view = payload["view"];
  EXPECT_EQ(view["pick_label"], "Pack 1 Pick 1 (practice)");
  EXPECT_EQ(view["catalog_status"], "offline/bundled");
  EXPECT_EQ(view["catalog_revision"], practice.sim->catalog_revision);
  EXPECT_TRUE(view["last_pick"].is_null());
  EXPECT_EQ(view["signals"], nlohmann::json::array());
  EXPECT_EQ(view["curve"], nlohmann::json::array());
  EXPECT_EQ(view["potential_builds"], nlohmann::json::array());
  EXPECT_EQ(view["cards"].size(), 15u);
  // The catalog's own 17Lands source names the service; the bare label would say it twice.
  std::vector<std::string> sources = view["rating_sources"].get<std::vector<std::string>>();
  EXPECT_EQ(std::ranges::count(sources, "17Lands HOB PremierDraft GIH win rate"), 1);
  EXPECT_EQ(std::ranges::count(sources, "17Lands"), 0);
  std::ranges::sort(sources);
  EXPECT_EQ(std::ranges::adjacent_find(sources), sources.end());
  EXPECT_EQ(practice.sink->events[1].second, "draft");

  // A pick outside the pack changes nothing and sends nothing.
  SimDraftState before = *practice.sim;
  practice.sink->events.clear();
  Result<SimPickReply> wrong = sim_pick(practice.state, practice.services, 1);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "chosen card is not in the current pack");
  EXPECT_EQ(sim_state_to_value(*practice.sim), sim_state_to_value(before));
  EXPECT_TRUE(practice.sink->events.empty());

  // The top suggestion, every pick of the draft.
  for (int pick = 0; pick < 45; ++pick) {
    std::vector<PackCard> ranked =
        sim_rank_current_pack(*practice.sim, practice.world.ratings_cache.at("HOB_PremierDraft").ratings, {},
                              kDefaultRankWeights, &practice.world.catalogs.sim->power);
    ASSERT_FALSE(ranked.empty()) << pick;
    Result<SimPickReply> picked = sim_pick(practice.state, practice.services, ranked.front().arena_id);
    ASSERT_TRUE(picked) << pick << ": " << picked.error();
    EXPECT_EQ(picked->rank, 1u);
    EXPECT_EQ(picked->recommended_name, ranked.front().name);
    if (pick == 0) {
      nlohmann::json value = sim_pick_reply_to_value(*picked);
      EXPECT_EQ(value["rank"], 1);
      EXPECT_EQ(value["draft"]["pick_number"], 1);
      EXPECT_EQ(value["suggestions"].size(), 15u);
      ASSERT_THAT(practice.sink->names(), ElementsAre("sim-draft", "activity-update"));
      const nlohmann::json& last_pick = practice.sink->events[0].second["view"]["last_pick"];
      EXPECT_EQ(last_pick["note"], "Matched the top recommendation.");
      EXPECT_EQ(last_pick["picked_name"], ranked.front().name);
      EXPECT_EQ(practice.sink->events[0].second["view"]["pick_label"], "Pack 1 Pick 2 (practice)");
    }
    if (pick == 14) {
      EXPECT_EQ(practice.sink->events.at(practice.sink->events.size() - 2).second["view"]["pick_label"],
                "Pack 2 Pick 1 (practice)");
    }
    if (pick == 44) {
      // The last pick: the draft says it is complete, with that pick's recap, and names
      // no pack that does not exist.
      const nlohmann::json& last_view = practice.sink->events.at(practice.sink->events.size() - 2).second;
      EXPECT_EQ(last_view["draft"]["done"], true);
      EXPECT_EQ(last_view["view"]["pick_label"], "Practice draft complete");
      EXPECT_EQ(last_view["view"]["pick_comparison"], "The practice draft is complete: 45 cards drafted.");
      EXPECT_EQ(last_view["view"]["last_pick"]["picked_name"], ranked.front().name);
      EXPECT_EQ(last_view["view"]["last_pick"]["rank"], 1);
      EXPECT_TRUE(last_view["view"]["cards"].empty());
      EXPECT_THAT(ranked.front().name, Not(StartsWith("#")));
      // The practice is over: the overlay leaves it; the companion keeps the pool.
      EXPECT_EQ(practice.sink->events.back(), std::make_pair(std::string("activity-update"), nlohmann::json("idle")));
    }
  }
  EXPECT_TRUE(practice.sim->done);
  EXPECT_EQ(practice.sim->pool.size(), 45u);

  SimDraftState finished = *practice.sim;
  Result<SimPickReply> after = sim_pick(practice.state, practice.services, finished.pool.front());
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "simulator draft is already complete");

  // Without its rating table the draft cannot go on, and stays as it was.
  practice.world.ratings_cache.erase("HOB_PremierDraft");
  Result<SimPickReply> no_table = sim_pick(practice.state, practice.services, 1);
  ASSERT_FALSE(no_table);
  EXPECT_EQ(no_table.error(), "Pinned simulator ratings are missing.");
  EXPECT_EQ(sim_state_to_value(*practice.sim), sim_state_to_value(finished));

  // Reset drops the draft and its pin and says so; a pick then has no draft.
  practice.sink->events.clear();
  sim_reset(practice.state, practice.services);
  EXPECT_FALSE(practice.sim);
  EXPECT_FALSE(practice.world.catalogs.sim);
  ASSERT_EQ(practice.sink->events.size(), 1u);
  EXPECT_THAT(practice.sink->events, ElementsAre(Pair("activity-update", nlohmann::json("idle"))));
  Result<SimPickReply> none = sim_pick(practice.state, practice.services, 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No draft in progress.");

  // Reset without a draft still announces the idle activity.
  sim_reset(practice.state, practice.services);
  EXPECT_EQ(practice.sink->events.size(), 2u);
}

TEST(PracticeCommands, ASecondStartReplacesTheDraftAndItsTable) {
  Practice practice;
  ratings::RatingsCacheEntry live{.fetched_at = kNow - std::chrono::hours(30), .ratings = {{5, Rating{.mtga_id = 5}}}};
  practice.world.ratings_cache["HOB_PremierDraft"] = live;
  ASSERT_TRUE(practice.start("HOB", "PremierDraft", 1));
  uint64_t first_seed = practice.sim->seed;
  EXPECT_EQ(practice.world.ratings_cache.at("HOB_PremierDraft").fetched_at, kNow);
  EXPECT_FALSE(practice.world.ratings_cache.at("HOB_PremierDraft").ratings.contains(5));
  ASSERT_TRUE(practice.start("HOB", "PremierDraft", 2));
  EXPECT_NE(practice.sim->seed, first_seed);
  EXPECT_EQ(practice.sim->seed, 2u);
}

// A practice draft's start writes its catalog's card metadata into the card cache once per
// catalog revision: a second start of the same set writes nothing there again.
TEST(PracticeCommands, TheCatalogsCardMetadataIsWrittenOncePerRevision) {
  Practice practice;
  SQLite::Database& db = practice.world.cards_db();
  const int before = db.getTotalChanges();
  ASSERT_TRUE(practice.start("HOB", "PremierDraft", 1));
  const int after_first = db.getTotalChanges();
  EXPECT_GT(after_first, before);
  ASSERT_TRUE(practice.start("HOB", "PremierDraft", 2));
  EXPECT_EQ(db.getTotalChanges(), after_first);
}

TEST(PracticeCommands, StartFailuresLeaveThePracticeAlone) {
  // A small test-signed catalog whose set has only commons: it cannot deal a pack.
  catalog::testing::TestSigner signer;
  catalog::testing::TestCatalog test_catalog = catalog::testing::make_test_catalog(
      {catalog::testing::make_test_set("TST", catalog::testing::sample_cards(40))}, signer);
  std::string record = test_catalog.bundled_record();
  Practice practice(catalog::BuiltinCatalogSource{record, signer.public_key()});

  struct Case {
    std::string set;
    std::string format;
    std::string error;
  };
  const std::string no_catalog = "This set/format has no compatible cached catalog. Refresh data while online.";
  const Case cases[] = {
      {"TST", "PremierDraft", "Not enough rated cards for this set to deal a pack."},
      {"XYZ", "PremierDraft", no_catalog},
      {"TST", "NoSuchFormat", no_catalog},
      {std::string(10 * 1024, 'Q'), "PremierDraft", no_catalog},
  };
  for (const Case& c : cases) {
    Result<SimStartReply> started = practice.start(c.set, c.format, 3);
    ASSERT_FALSE(started) << c.format;
    EXPECT_EQ(started.error(), c.error) << c.format;
  }
  EXPECT_FALSE(practice.sim);
  EXPECT_FALSE(practice.world.catalogs.sim);
  EXPECT_TRUE(practice.world.ratings_cache.empty());
  EXPECT_TRUE(practice.sink->events.empty());
}

TEST(BuildSimDraftView, ACatalogOfAnotherRevisionIsRefused) {
  Practice practice;
  ASSERT_TRUE(practice.start("HOB", "PremierDraft", 7));
  power::PowerCatalog other = practice.world.catalogs.sim->power;
  const RatingMap& ratings = practice.world.ratings_cache.at("HOB_PremierDraft").ratings;
  ratings::RatingLibrary library{.folder = practice.library.path(), .evaluation_date = "2026-05-01"};

  other.catalog_revision += "-other";
  Result<nlohmann::json> mismatch =
      build_sim_draft_view(*practice.sim, ratings, other, std::nullopt, practice.world.catalogs.sim, library);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error(), "simulator catalog identity mismatch");

  other = practice.world.catalogs.sim->power;
  other.set = "LCI";
  EXPECT_FALSE(build_sim_draft_view(*practice.sim, ratings, other, std::nullopt, std::nullopt, library));

  // Without a pin the view says the catalog is unavailable.
  Result<nlohmann::json> unpinned = build_sim_draft_view(*practice.sim, ratings, practice.world.catalogs.sim->power,
                                                         std::nullopt, std::nullopt, library);
  ASSERT_TRUE(unpinned) << unpinned.error();
  EXPECT_EQ((*unpinned)["view"]["catalog_status"], "unavailable");
  EXPECT_EQ((*unpinned)["view"]["catalog_source"], "Unknown");
  EXPECT_EQ((*unpinned)["view"]["catalog_offline"], true);
}

}  // namespace
}  // namespace quor::draft::advisor

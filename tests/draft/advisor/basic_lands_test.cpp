#include "draft/advisor/basic_lands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "advisor_fixture.h"
#include "draft/advisor/draft_simulator.h"
#include "draft/advisor/pack_recommendations.h"

namespace quor::draft::advisor {
namespace {

using log::DraftLogEvent;
using testing::AdvisorWorld;

// Real DSK basics of the recorded draft and the other cards of a pack beside the Forest.
constexpr uint32_t kForest = 92380;
constexpr uint32_t kPlains = 92372;
const std::vector<uint32_t> kDskCards = {92222, 92112, 92115, 92167, 92349, 92084, 92182, 92252};
// A set nothing knows: no catalog, no archive, no reply.
const std::vector<uint32_t> kUnknownCards = {990001, 990002, 990003, 990004};

void write_card(SQLite::Database& db, uint32_t id, const std::string& name, const std::string& type_line,
                const std::string& colors, const std::string& set) {
  SQLite::Statement insert(db,
                           "INSERT OR REPLACE INTO cards (arena_id,name,mana_cost,cmc,colors,type_line,rarity,set_code,image)"
                           " VALUES (?1,?2,'',?3,?4,?5,'common',?6,NULL)");
  insert.bind(1, static_cast<int64_t>(id));
  insert.bind(2, name);
  insert.bind(3, type_line.find("Land") != std::string::npos ? 0.0 : 2.0);
  insert.bind(4, colors);
  insert.bind(5, type_line);
  insert.bind(6, set);
  insert.exec();
}

std::string demo_reply() {
  std::ifstream file(std::string(QUOR_SOURCE_DIR) + "/data/demo/ratings_DSK_PremierDraft.json", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// One way the live advisor can be rated: its event and what the world serves.
struct LiveMode {
  std::string name;
  std::string event;
  std::vector<uint32_t> cards;  // the pack's cards besides the basics
  std::function<void(AdvisorWorld&)> set_up;
};

std::vector<LiveMode> live_modes() {
  const auto basics = [](AdvisorWorld& world, const std::string& set) {
    write_card(world.cards_db(), kForest, "Forest", "Basic Land \u2014 Forest", "G", set);
    write_card(world.cards_db(), kPlains, "Plains", "Basic Land \u2014 Plains", "W", set);
  };
  return {
      {"17Lands win rates", "PremierDraft_DSK_20260721", kDskCards,
       [=](AdvisorWorld& world) {
         basics(world, "DSK");
         world.server().on("GET", "/card_ratings/data", quor::testing::ScriptedReply{200, {}, demo_reply()});
       }},
      // The built-in DSK archive counts games but carries no win rate; 17Lands answers 404.
      {"archive with game counts only", "PremierDraft_DSK_20260721", kDskCards,
       [=](AdvisorWorld& world) { basics(world, "DSK"); }},
      {"no data at all", "PremierDraft_ZZZ_20260101", kUnknownCards,
       [=](AdvisorWorld& world) {
         basics(world, "ZZZ");
         const std::vector<std::string> colors = {"G", "W", "G", "U"};
         for (std::size_t i = 0; i < kUnknownCards.size(); ++i) {
           write_card(world.cards_db(), kUnknownCards[i], "Test Card " + std::to_string(i), "Creature \u2014 Bear",
                      colors[i], "ZZZ");
         }
       }},
  };
}

std::optional<DraftView> feed_pack(AdvisorWorld& world, const std::vector<uint32_t>& ids) {
  AdvisorContext context = world.context();
  auto view = build_pack_recommendations(context, {DraftLogEvent::Pack{0, 0, "", ids}});
  world.finish_refreshes();
  return view;
}

// In every rating mode a basic land ranks below every other card, is never the pick
// beside another card, and adds nothing to the colours' power.
// A basic land by its name, or by "basic" and "land" among the words of one of its types.
TEST(BasicLands, ACardIsABasicLandByItsNameOrOneOfItsTypes) {
  struct Case {
    std::string name;
    std::vector<std::string> types;
    bool basic;
  };
  const std::vector<Case> cases = {
      {"Forest", {}, true},
      {" Snow-Covered Island ", {"Snow Land"}, true},
      {"Llanowar Wastes", {"Land"}, false},
      {"Wooded Ridgeline", {"Basic Land - Forest"}, true},
      {"Anything", {"Creature - Elf", "BASIC snow LAND"}, true},
      {"Anything", {"Basic", "Land"}, false},  // the two words in one type
      {"Anything", {"Basically Land"}, false},
      {"Anything", {"Land - basic-land"}, true},
      {"Dryad Arbor", {"Land Creature - Forest Dryad"}, false},
      {"", {}, false},
      {"Island\u00a0", {}, true},  // a no-break space trimmed as any white space
      {"Swamp\t", {}, true},
      {"Island Fish Jasconius", {"Creature - Fish"}, false},
  };
  for (const Case& c : cases) {
    const Rating rating{.name = c.name, .types = c.types};
    EXPECT_EQ(is_basic_land_card(rating), c.basic) << c.name;
  }
}

TEST(BasicLands, RankLastAndCountForNoColourInEveryLiveMode) {
  for (const LiveMode& mode : live_modes()) {
    SCOPED_TRACE(mode.name);
    std::vector<uint32_t> pack = {kForest};
    pack.insert(pack.end(), mode.cards.begin(), mode.cards.end());
    pack.push_back(kPlains);

    AdvisorWorld world;
    mode.set_up(world);
    world.event_name = mode.event;
    const std::optional<DraftView> view = feed_pack(world, pack);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->cards.size(), pack.size());
    const std::size_t n = pack.size();
    std::vector<std::string> last_two = {view->cards[n - 2].name, view->cards[n - 1].name};
    std::ranges::sort(last_two);
    EXPECT_EQ(last_two, (std::vector<std::string>{"Forest", "Plains"}));
    for (std::size_t i = n - 2; i < n; ++i) {
      const PackCard& basic = view->cards[i];
      EXPECT_EQ(basic.grade, "F");
      EXPECT_EQ(basic.power, 1);
      EXPECT_EQ(basic.fit_delta, 0.0);
      EXPECT_LT(basic.score, view->cards[n - 3].score);
      EXPECT_NE(basic.review.find("basic land"), std::string::npos) << basic.review;
    }

    // The same pack without its basics shows the same power by colour.
    AdvisorWorld without;
    mode.set_up(without);
    without.event_name = mode.event;
    const std::optional<DraftView> plain = feed_pack(without, mode.cards);
    ASSERT_TRUE(plain);
    EXPECT_EQ(view->color_power, plain->color_power);
    EXPECT_EQ(view->cards.front().name, plain->cards.front().name);

    // A pack of one basic land: that is the pick.
    const std::optional<DraftView> alone = feed_pack(without, {kForest});
    ASSERT_TRUE(alone);
    ASSERT_EQ(alone->cards.size(), 1u);
    EXPECT_EQ(alone->cards.front().name, "Forest");
    EXPECT_EQ(alone->pick_verdict, "Only option");
  }
}

// The practice draft and its bots rank by the same rule: dealt from a set whose commons
// include basic lands, every card at the same power, neither the user's top suggestion
// nor any bot's pick is a basic land while its pack holds another card.
TEST(BasicLands, PracticeDraftAndItsBotsNeverTakeABasicLandBesideAnotherCard) {
  RatingMap ratings;
  power::PowerCatalog catalog{.set = "XYZ", .format = "PremierDraft", .catalog_revision = "rev-1"};
  const auto add = [&](uint32_t id, std::string name, std::string rarity, std::string color, std::string type) {
    ratings[id] = Rating{.mtga_id = id, .name = std::move(name), .color = std::move(color),
                         .rarity = std::move(rarity), .types = {std::move(type)}};
    catalog.intrinsic[id] = 30.0;
    catalog.evidence[id] = power::RatingSourceNote{.source = "Quor provisional neutral prior", .grade = "C"};
  };
  add(1000, "Rare", "rare", "B", "Creature - Horror");
  for (uint32_t id = 2000; id < 2003; ++id) add(id, "Uncommon " + std::to_string(id), "uncommon", "R", "Instant");
  for (uint32_t id = 3000; id < 3009; ++id) add(id, "Common " + std::to_string(id), "common", "G", "Creature - Elf");
  // As a 17Lands export lists them: commons typed "Land".
  add(kForest, "Forest", "common", "G", "Land");
  add(kPlains, "Plains", "common", "W", "Land");
  const auto is_basic = [&](uint32_t id) { return id == kForest || id == kPlains; };

  std::optional<SimDraftState> state = sim_new_draft("XYZ", "PremierDraft", 11, ratings, catalog);
  ASSERT_TRUE(state);
  int basic_packs = 0;
  while (!state->done) {
    const std::vector<SimPack> packs = state->open_packs;
    const std::vector<PackCard> ranked = sim_rank_current_pack(*state, ratings, {}, kDefaultRankWeights, &catalog);
    ASSERT_FALSE(ranked.empty());
    const bool only_basics = std::ranges::all_of(state->current_pack, is_basic);
    EXPECT_EQ(is_basic(ranked.front().arena_id), only_basics) << ranked.front().name;
    basic_packs += std::ranges::any_of(state->current_pack, is_basic) ? 1 : 0;

    Result<SimPickOutcome> outcome =
        sim_make_pick(*state, ranked.front().arena_id, ratings, {}, kDefaultRankWeights, catalog);
    ASSERT_TRUE(outcome) << outcome.error();
    for (std::size_t seat = 1, pick = 0; seat < kSimSeats && pick < outcome->bot_picks.size(); ++seat) {
      if (packs[seat].empty()) continue;
      const std::string& taken = outcome->bot_picks[pick++];
      const bool pack_of_basics = std::ranges::all_of(packs[seat], is_basic);
      EXPECT_EQ(taken == "Forest" || taken == "Plains", pack_of_basics) << "seat " << seat << " took " << taken;
    }
    state = std::move(outcome->state);
  }
  EXPECT_GT(basic_packs, 0);
}

}  // namespace
}  // namespace quor::draft::advisor

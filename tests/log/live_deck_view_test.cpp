#include "log/live_deck_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quor::log {
namespace {

cards::CachedCard row(uint32_t id, std::string name, std::string mana_cost, float cmc, std::string type_line,
                      std::vector<std::string> colors = {}) {
  cards::CachedCard card;
  card.arena_id = id;
  card.name = std::move(name);
  card.mana_cost = std::move(mana_cost);
  card.cmc = cmc;
  card.type_line = std::move(type_line);
  card.colors = std::move(colors);
  card.rarity = "common";
  card.set_code = "ABC";
  card.image = "https://cards.scryfall.io/" + std::to_string(id) + ".jpg";
  card.art_crop = "https://cards.scryfall.io/art/" + std::to_string(id) + ".jpg";
  return card;
}

// The card data in memory: cache rows, and a display that reads them (or the ratings).
struct FakeCards {
  std::map<uint32_t, cards::CachedCard> rows;
  std::vector<std::vector<uint32_t>> backfilled;
  std::vector<size_t> inserted_ratings;

  DeckViewCards lookups() {
    DeckViewCards cards;
    cards.cached_card = [this](uint32_t id) -> std::optional<cards::CachedCard> {
      auto found = rows.find(id);
      return found == rows.end() ? std::nullopt : std::optional(found->second);
    };
    cards.display = [this](uint32_t id, const RatingMap& ratings) {
      if (auto found = rows.find(id); found != rows.end()) {
        std::string colors;
        for (const std::string& color : found->second.colors) colors += color;
        return DeckCardDisplay{found->second.name, colors, found->second.image};
      }
      if (auto rating = ratings.find(id); rating != ratings.end()) {
        return DeckCardDisplay{rating->second.name, rating->second.color, std::nullopt};
      }
      return DeckCardDisplay{"#" + std::to_string(id), "", std::nullopt};
    };
    cards.insert_missing_rating_cards = [this](std::span<const Rating> ratings) {
      inserted_ratings.push_back(ratings.size());
    };
    cards.backfill_identity = [this](std::span<const uint32_t> ids) { backfilled.emplace_back(ids.begin(), ids.end()); };
    return cards;
  }
};

class LiveDeckViewTest : public ::testing::Test {
 protected:
  LiveDeckViewTest() {
    tracker_.in_game = true;
    tracker_.my_seat = 1;
    fake_.rows = {{1, row(1, "Bear", "{1}{G}", 2.0f, "Creature — Bear", {"G"})},
                  {2, row(2, "Giant", "{4}{R}{R}", 6.0f, "Creature — Giant", {"R"})},
                  {3, row(3, "Forest", "", 0.0f, "Basic LAND — Forest", {})},
                  {4, row(4, "Bolt", "{R}", 1.0f, "Instant", {"R"})}};
  }

  std::optional<DeckView> build() {
    cards_ = fake_.lookups();
    return build_live_deck_view(context());
  }
  DeckViewContext context() { return DeckViewContext{tracker_, ratings_, cards_, activity_, user_hidden_, deck_}; }

  // A deck with `count` copies of each card and `in_hand` copies of a card seen in hand.
  void deck(std::map<uint32_t, uint32_t> counts) {
    for (auto [id, count] : counts) tracker_.deck_counts[id] = count;
  }
  void seen_in_hand(uint32_t card, int copies) {
    for (int i = 0; i < copies; ++i) {
      int64_t instance = next_instance_++;
      tracker_.instance_grp_ids[instance] = card;
      tracker_.hand_seen.insert(instance);
      tracker_.drawn.push_back(card);
    }
  }

  GameStateTracker tracker_ = new_game_state_tracker();
  RatingMap ratings_;
  FakeCards fake_;
  DeckViewCards cards_;
  std::string activity_;
  bool user_hidden_ = true;
  std::optional<DeckView> deck_;
  int64_t next_instance_ = 100;
};

TEST_F(LiveDeckViewTest, RefreshOnlyWhileAGameIsTracked) {
  tracker_.in_game = false;
  deck({{1, 2}});
  activity_ = "draft";
  deck_ = DeckView{};
  cards_ = fake_.lookups();
  DeckViewContext idle = context();
  EXPECT_EQ(refresh_live_deck_view(idle), (std::pair<bool, std::optional<DeckView>>{false, std::nullopt}));
  EXPECT_EQ(activity_, "draft");
  EXPECT_TRUE(user_hidden_);
  EXPECT_TRUE(deck_);

  // A game without a deck list yet: the activity moves to "deck" but there is no view.
  tracker_.in_game = true;
  tracker_.deck_counts.clear();
  DeckViewContext empty_deck = context();
  auto [changed, view] = refresh_live_deck_view(empty_deck);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(view);
  EXPECT_EQ(activity_, "deck");
  EXPECT_FALSE(user_hidden_);
  EXPECT_FALSE(deck_);

  deck({{1, 2}});
  DeckViewContext again = context();
  auto [changed_again, built] = refresh_live_deck_view(again);
  EXPECT_FALSE(changed_again);  // already "deck"
  ASSERT_TRUE(built);
  EXPECT_EQ(deck_, built);
}

TEST_F(LiveDeckViewTest, DeckCardsFromCacheRatingsAndNothing) {
  deck({{1, 2}, {2, 1}, {3, 3}, {7, 1}, {8, 1}});
  seen_in_hand(1, 1);
  seen_in_hand(3, 4);  // more copies seen than the deck holds: never below 0
  Rating rated;
  rated.mtga_id = 7;
  rated.name = "Rated Land";
  rated.rarity = "uncommon";
  rated.types = {"Snow", "Land"};
  ratings_[7] = rated;
  tracker_.lands[500] = LandObject{1, std::nullopt, 8, false};  // id 8 was seen as a land

  auto view = build();
  ASSERT_TRUE(view);
  std::vector<std::string> names;
  for (const DeckCard& card : view->cards) names.push_back(card.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Bear", "Giant", "#8", "Forest", "Rated Land"}));

  const DeckCard& bear = view->cards[0];
  EXPECT_EQ(bear, (DeckCard{"Bear", "G", "{1}{G}", "common", 2, 1, "https://cards.scryfall.io/1.jpg",
                            "https://cards.scryfall.io/art/1.jpg", 2.0f, false, 25.0f}));
  EXPECT_EQ(view->library_size, 4u);  // no library count: the copies not seen in hand
  const DeckCard& forest = view->cards[3];
  EXPECT_TRUE(forest.is_land);  // "LAND" in the type line, any letter case
  EXPECT_EQ(forest.remaining, 0u);
  const DeckCard& unknown = view->cards[2];
  EXPECT_EQ(unknown, (DeckCard{"#8", "", "", "", 1, 1, std::nullopt, std::nullopt, 0.0f, true, 25.0f}));
  const DeckCard& from_rating = view->cards[4];
  EXPECT_EQ(from_rating.rarity, "uncommon");
  EXPECT_TRUE(from_rating.is_land);
  EXPECT_EQ(view->lands_remaining, 2u);

  // The deck's cards were offered to the cache and the backfill; the opponent's never.
  ASSERT_EQ(fake_.backfilled.size(), 1u);
  EXPECT_EQ(fake_.backfilled[0].size(), 5u);
  EXPECT_EQ(fake_.inserted_ratings, (std::vector<size_t>{1}));
}

TEST_F(LiveDeckViewTest, AtMost75RatingsAreOffered) {
  for (uint32_t id = 1000; id < 1100; ++id) {
    tracker_.deck_counts[id] = 1;
    ratings_[id].mtga_id = id;
  }
  build();
  EXPECT_EQ(fake_.inserted_ratings, (std::vector<size_t>{75}));
}

TEST_F(LiveDeckViewTest, LandOddsAndDrawChances) {
  struct Case {
    std::string name;
    uint64_t library;
    uint32_t lands;
    uint32_t spells;
    std::array<float, 3> odds;
    float draw_land_pct;
  };
  const Case cases[] = {
      {"40 cards, 17 lands", 40, 17, 23, {42.5f, 67.564102f, 82.074898f}, 42.5f},
      {"no lands left", 30, 0, 30, {0, 0, 0}, 0.0f},
      {"empty library", 0, 2, 1, {0, 0, 0}, 200.0f},
      {"one card", 1, 1, 0, {100, 100, 100}, 100.0f},
      {"more lands than cards", 3, 5, 0, {100, 100, 100}, 500.0f / 3.0f},
  };
  for (const Case& c : cases) {
    tracker_ = new_game_state_tracker();
    tracker_.in_game = true;
    tracker_.library_count = c.library;
    deck({{3, c.lands}, {1, c.spells}});
    auto view = build();
    ASSERT_TRUE(view) << c.name;
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(view->land_odds[i], c.odds[i], 1e-4) << c.name << " " << i;
    EXPECT_FLOAT_EQ(view->draw_land_pct, c.draw_land_pct) << c.name;
  }

  // Two cards: the third chance equals the second.
  tracker_ = new_game_state_tracker();
  tracker_.in_game = true;
  tracker_.library_count = 2;
  deck({{3, 1}, {1, 1}});
  auto two = build();
  EXPECT_FLOAT_EQ(two->land_odds[0], 50.0f);
  EXPECT_FLOAT_EQ(two->land_odds[1], 100.0f);
  EXPECT_EQ(two->land_odds[2], two->land_odds[1]);
  // An empty library divides by 1: the draw chance is 100 per copy left.
  tracker_.library_count = 0;
  EXPECT_FLOAT_EQ(build()->cards[0].draw_pct, 100.0f);
}

TEST_F(LiveDeckViewTest, CurvesByRoundedManaValue) {
  fake_.rows[10] = row(10, "Half", "{X}", 2.5f, "Sorcery");
  fake_.rows[11] = row(11, "Huge", "{9}", 9.0f, "Creature");
  fake_.rows[12] = row(12, "Odd", "", -1.0f, "Creature");
  deck({{10, 2}, {11, 1}, {12, 1}, {3, 5}});
  // The opponent: two instances of one name, a card without cost, one worth 0.
  fake_.rows[20] = row(20, "Shock", "{R}", 1.0f, "Instant", {"R"});
  fake_.rows[21] = row(21, "Token", "", 0.0f, "Creature", {"W", "x"});
  fake_.rows[22] = row(22, "Zero", "{0}", 0.0f, "Artifact", {"U", "B"});
  tracker_.opponent_seen = {20, 21, 20, 22};

  auto view = build();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->curve, (std::array<uint32_t, 7>{1, 0, 0, 2, 0, 0, 1}));
  EXPECT_EQ(view->opp_curve, (std::array<uint32_t, 7>{0, 2, 0, 0, 0, 0, 0}));
  ASSERT_EQ(view->opp_cards.size(), 3u);
  EXPECT_EQ(view->opp_seen, 3u);
  // Newest first: the tracker's list is reversed in the snapshot.
  EXPECT_EQ(view->opp_cards[0], (OpponentCard{"Zero", "UB", "{0}", "https://cards.scryfall.io/22.jpg", 1}));
  EXPECT_EQ(view->opp_cards[1].name, "Shock");
  EXPECT_EQ(view->opp_cards[1].count, 2u);
  EXPECT_EQ(view->opp_colors, "WUBR");
}

TEST_F(LiveDeckViewTest, DrawnLandsAndLife) {
  deck({{1, 10}, {3, 10}});
  for (int i = 0; i < 10; ++i) tracker_.drawn.push_back(i % 2 == 0 ? 1 : 4);
  tracker_.drawn.push_back(3);
  tracker_.zone_types = {{28, "ZoneType_Battlefield"}, {31, "ZoneType_Hand"}};
  tracker_.lands = {{1, LandObject{1, 28, 3, true}},
                    {2, LandObject{1, 28, 3, false}},
                    {3, LandObject{2, 28, 3, false}},
                    {4, LandObject{1, 31, 3, false}}};
  tracker_.life_totals = {{1, 18}, {2, 7}};
  tracker_.super_format = "SuperFormat_Limited";

  auto view = build();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->drawn_last, (std::vector<std::string>{"Forest", "Bolt", "Bear", "Bolt", "Bear", "Bolt", "Bear", "Bolt"}));
  EXPECT_EQ(view->lands_in_play, (std::vector<LandInPlay>{{"Forest", "https://cards.scryfall.io/3.jpg", false},
                                                         {"Forest", "https://cards.scryfall.io/3.jpg", true}}));
  EXPECT_EQ(view->lands_untapped, 1u);
  EXPECT_EQ(view->lands_in_hand, 1u);
  EXPECT_EQ(view->life_me, 18);
  EXPECT_EQ(view->life_opp, 7);
  EXPECT_EQ(view->match_kind, "Limited");
}

TEST(MatchKindLabel, FormatsOrFallsBackToTheEvent) {
  struct Case {
    std::string super_format;
    std::string event_id;
    std::string label;
  };
  const Case cases[] = {
      {"SuperFormat_Limited", "Ladder", "Limited"},
      {"  SuperFormat_SuperFormat_BEST_OF__THREE ", "", "Best Of Three"},
      {"SuperFormat_Unknown", "QuickDraft_ABC", "Limited"},
      {"unknown", "Ladder", "Ranked"},
      {"", "", "Match"},
      {"SuperFormat_", "Play", "Play"},
      {"straße_x", "", "Straße X"},
      {"ßig", "", "SSig"},
  };
  for (const Case& c : cases) EXPECT_EQ(match_kind_label(c.super_format, c.event_id), c.label) << c.super_format;
}

TEST(DeckViewJson, ValueAndTextForms) {
  DeckView view;
  view.deck_name = "Deck";
  view.match_kind = "Limited";
  view.life_me = -2;
  view.library_size = 3;
  view.lands_remaining = 1;
  view.draw_land_pct = 100.0f / 3.0f;
  view.drawn_last = {"Bear"};
  view.cards = {DeckCard{"Bear", "G", "{1}{G}", "common", 2, 1, "img", std::nullopt, 2.0f, false, 33.333336f}};
  view.opp_cards = {OpponentCard{"Shock", "R", "{R}", std::nullopt, 2}};
  view.land_odds = {std::numeric_limits<float>::quiet_NaN(), 0.1f, 100.0f};
  view.curve[2] = 1;
  view.lands_in_play = {LandInPlay{"Forest", std::nullopt, true}};

  std::string text;
  write_deck_view(view, text);
  EXPECT_EQ(text,
            R"({"deck_name":"Deck","match_kind":"Limited","life_me":-2,"life_opp":null,"library_size":3,"lands_remaining":1,)"
            R"("draw_land_pct":33.333332,"drawn_last":["Bear"],"cards":[{"name":"Bear","colors":"G","mana_cost":"{1}{G}",)"
            R"("rarity":"common","qty":2,"remaining":1,"image":"img","art_crop":null,"cmc":2.0,"is_land":false,"draw_pct":33.333336}],)"
            R"("opp_cards":[{"name":"Shock","colors":"R","mana_cost":"{R}","image":null,"count":2}],"curve":[0,0,1,0,0,0,0],)"
            R"("land_odds":[null,0.1,100.0],"opp_colors":"","opp_curve":[0,0,0,0,0,0,0],"opp_seen":0,)"
            R"("lands_in_play":[{"name":"Forest","image":null,"tapped":true}],"lands_in_hand":0,"lands_untapped":0})");

  nlohmann::json value = serialize_deck_view(view);
  std::vector<std::string> keys;
  for (const auto& [key, member] : value.items()) keys.push_back(key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.size(), 18u);
  EXPECT_EQ(value["draw_land_pct"].get<double>(), static_cast<double>(100.0f / 3.0f));  // widened
  EXPECT_TRUE(value["land_odds"][0].is_null());
  EXPECT_TRUE(value["life_opp"].is_null());
  EXPECT_EQ(value["cards"][0].size(), 11u);
  EXPECT_TRUE(value["cards"][0]["art_crop"].is_null());
  EXPECT_EQ(value.dump().substr(0, 40), R"({"cards":[{"art_crop":null,"cmc":2.0,"co)");
}

// The card cache's own reads and inserts behind the view.
TEST(DeckViewCards, ReadsAndFillsTheCardCache) {
  quor::testing::TempDir dir;
  auto db = cards::ensure_card_cache_schema(dir / "cards.sqlite");
  ASSERT_TRUE(db) << db.error();
  cards::PlaceholderCard placeholder{5, "Known", "W", "Creature", "rare", std::nullopt};
  ASSERT_TRUE(cards::insert_placeholder_cards(*db, std::span(&placeholder, 1)));

  std::vector<uint32_t> backfilled;
  DeckViewCards lookups = deck_view_cards(
      *db, [](uint32_t id, const RatingMap&) { return DeckCardDisplay{"shown " + std::to_string(id), "", std::nullopt}; },
      [&](std::span<const uint32_t> ids) { backfilled.assign(ids.begin(), ids.end()); });
  EXPECT_EQ(lookups.cached_card(5)->name, "Known");
  EXPECT_FALSE(lookups.cached_card(6));
  Rating rated;
  rated.mtga_id = 6;
  rated.name = "Rated";
  lookups.insert_missing_rating_cards(std::span(&rated, 1));
  EXPECT_EQ(lookups.cached_card(6)->name, "Rated");

  GameStateTracker tracker = new_game_state_tracker();
  tracker.in_game = true;
  tracker.deck_counts = {{5, 1}};
  RatingMap ratings;
  std::string activity;
  bool hidden = false;
  std::optional<DeckView> stored;
  DeckViewContext context{tracker, ratings, lookups, activity, hidden, stored};
  auto view = build_live_deck_view(context);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->cards[0].name, "shown 5");
  EXPECT_EQ(view->cards[0].rarity, "rare");
  EXPECT_EQ(backfilled, (std::vector<uint32_t>{5}));
}


// Bound to the card data layer: the cache's name and a "#<id>" for an unknown card; while
// the log is replayed the backfill reads no game database and asks no card service.
TEST(DeckViewCards, BindsTheCardDataLayer) {
  quor::testing::TempDir dir;
  auto db = cards::ensure_card_cache_schema(dir / "cards.sqlite");
  ASSERT_TRUE(db) << db.error();
  cards::PlaceholderCard placeholder{5, "Known", "W", "Creature", "rare", std::nullopt};
  ASSERT_TRUE(cards::insert_placeholder_cards(*db, std::span(&placeholder, 1)));

  std::unordered_set<uint32_t> identity_tried, image_tried;
  cards::ScryfallEndpoint scryfall;
  scryfall.api_base = "http://127.0.0.1:9";  // never reached while replaying
  cards::CardBackfillContext backfill{*db, identity_tried, image_tried, true, scryfall,
                                      [] { return std::optional<std::filesystem::path>(); }};
  DeckViewCards lookups = deck_view_cards(backfill);

  GameStateTracker tracker = new_game_state_tracker();
  tracker.in_game = true;
  tracker.deck_counts = {{5, 1}, {7, 2}};
  RatingMap ratings;
  std::string activity;
  bool hidden = false;
  std::optional<DeckView> stored;
  DeckViewContext context{tracker, ratings, lookups, activity, hidden, stored};
  auto view = build_live_deck_view(context);
  ASSERT_TRUE(view);
  std::vector<std::string> names;
  for (const auto& card : view->cards) names.push_back(card.name);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("Known", "#7"));
  EXPECT_TRUE(identity_tried.empty());
}

}  // namespace
}  // namespace quor::log

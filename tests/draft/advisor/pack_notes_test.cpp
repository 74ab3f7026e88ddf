#include "draft/advisor/pack_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "cards/card_cache.h"
#include "cards/card_text.h"
#include "draft/advisor/build_records.h"
#include "support/temp_dir.h"

namespace quor::draft::advisor {
namespace {

cards::CardReviewFact fact(std::string name, std::string oracle_text, float mana_value = 0.0f,
                           std::string mana_cost = "") {
  cards::CardReviewFact out;
  out.name = std::move(name);
  out.schema_version = 1;
  out.oracle_text = std::move(oracle_text);
  out.mana_value = mana_value;
  out.mana_cost = std::move(mana_cost);
  return out;
}

cards::ReviewFactMap fact_map(std::vector<cards::CardReviewFact> facts) {
  cards::ReviewFactMap map;
  for (auto& f : facts) map.emplace(cards::card_name_key(f.name), std::move(f));
  return map;
}

class PoolCurveTest : public ::testing::Test {
 protected:
  PoolCurveTest() : db_(cards::ensure_card_cache_schema(dir_.path() / "cards.sqlite").value()) {}

  void cache(uint32_t id, std::string name, double cmc, std::string type_line, std::string mana_cost = "") {
    SQLite::Statement insert(db_, "INSERT INTO cards (arena_id, name, mana_cost, cmc, colors, type_line, rarity, set_code) "
                                  "VALUES (?1, ?2, ?5, ?3, '', ?4, 'common', 'TST')");
    insert.bind(1, static_cast<int64_t>(id));
    insert.bind(2, name);
    insert.bind(3, cmc);
    insert.bind(4, type_line);
    insert.bind(5, mana_cost);
    insert.exec();
  }
  void rate(uint32_t id, std::string name, std::vector<std::string> types) {
    ratings_[id] = Rating{.mtga_id = id, .name = std::move(name), .types = std::move(types)};
  }

  quor::testing::TempDir dir_;
  SQLite::Database db_;
  RatingMap ratings_;
};

TEST_F(PoolCurveTest, CountsAndNotes) {
  cache(2, "Two", 2.0, "Creature \u2014 Elf");
  cache(4, "Four", 4.0, "Sorcery");
  cache(5, "Five", 5.0, "Creature");
  cache(6, "Forest", 0.0, "Basic Land \u2014 Forest");
  cache(7, "Half", 4.5, "Instant");
  cache(8, "Tiny", 0.5, "Instant");
  cache(9, "Costless", 0.0, "Creature");  // cached without a mana value: its fact decides
  rate(20, "Rated", {"Creature", "Elf"});
  rate(21, "Rated Land", {"Land"});
  const auto facts = fact_map({fact("Costless", "", 0.0f, "{2}{G}"), fact("Rated", "", 3.0f)});

  struct Case {
    std::vector<uint32_t> pool;
    std::array<uint32_t, 6> counts;
    std::string note;
  };
  const std::string unlocks = "Curve feedback unlocks once your deck core is clearer.";
  const std::vector<Case> cases = {
      {{}, {0, 0, 0, 0, 0, 0}, unlocks},
      {{5, 5, 5, 5, 5, 6, 6, 21}, {0, 0, 0, 0, 0, 5}, unlocks},
      {{2, 4, 4, 4, 4, 4}, {0, 0, 1, 0, 5, 0},
       "Light on early plays \u2014 close 2\u20133 mana cards get a small tiebreaker."},
      {{2, 2, 5, 5, 5, 5}, {0, 0, 2, 0, 0, 4},
       "Top-heavy pool \u2014 avoid more expensive cards unless they are clearly stronger."},
      {{7, 8, 99, 9, 20, 2}, {1, 1, 1, 2, 1, 0}, "Developing curve is balanced; keep prioritizing card quality."},
  };
  for (const Case& c : cases) {
    const PoolCurve curve = pool_curve(c.pool, db_, ratings_, facts);
    EXPECT_EQ(curve.counts, c.counts) << ::testing::PrintToString(c.pool);
    EXPECT_EQ(curve.note, c.note) << ::testing::PrintToString(c.pool);
  }
}

// The pool curve shares the deck builder's rules: a room at its cheaper half, and a land
// only by its type word.
TEST_F(PoolCurveTest, TwoPartCardsAndLandsByTheSharedRules) {
  cache(1, "Bottomless Pool // Locker Room", 6.0, "Enchantment \u2014 Room // Enchantment \u2014 Room",
        "{U} // {4}{U}");
  cache(2, "Land Spirit", 3.0, "Creature \u2014 Land Spirit");
  cache(3, "Wasteland Wurm", 4.0, "Creature \u2014 Wurm");
  cache(4, "Island", 0.0, "Basic Land \u2014 Island");
  const PoolCurve curve = pool_curve({1, 2, 3, 4}, db_, ratings_, {});
  EXPECT_EQ(curve.counts, (std::array<uint32_t, 6>{0, 1, 0, 1, 1, 0}));
}

power::RatingSourceEntry entry(std::string source, bool observed, bool proxy) {
  return {.source = std::move(source), .grade = "B", .base_score = 30.0, .proxy = proxy, .observed = observed};
}

TEST(RatingSourceList, CatalogSourcesThenObservationsThenTheProvisionalNoteThenConsensus) {
  const power::RatingSourceEntries catalog = {
      {1, entry("Zeta catalog", true, false)},
      {2, entry("Alpha catalog", true, true)},
      {3, entry("Alpha catalog", false, true)},  // proxy but not observed: the plain name
      {4, entry("Unseen catalog", true, false)},
  };
  const power::RatingSourceEntries observations = {
      {9, entry("17Lands LCI", true, false)},
      {8, entry("17Lands MKM", true, true)},
      {7, entry("17Lands LCI", true, false)},
      {6, entry("Quor Power provisional static-facts prior", false, false)},  // a prior is no observation
  };
  PackCard first;
  first.consensus_sources = {"Pack B", "Pack A"};
  PackCard second;
  second.consensus_sources = {"Pack A", "Pack C"};
  EXPECT_EQ(rating_source_list({3, 1, 2, 1, 77}, catalog, observations, {first, second}),
            (std::vector<std::string>{"Alpha catalog (proxy)", "Zeta catalog", "Observation: 17Lands LCI",
                                      "Observation: 17Lands MKM (proxy)",
                                      "Some cards use provisional Quor Power priors", "Pack B", "Pack A",
                                      "Pack C"}));
  // No pack card with a catalog rating: no catalog line and no provisional note.
  EXPECT_EQ(rating_source_list({77}, catalog, {}, {}), std::vector<std::string>{});
}

power::RatingSourceEntry noted(std::string origin, std::string note, bool observed, bool proxy) {
  power::RatingSourceEntry out = entry(origin + note, observed, proxy);
  out.origin = std::move(origin);
  return out;
}

// A source is named once however many cards it rates and whatever it says of each card:
// a whole set at a prior that names one snapshot, a snapshot whose cards are partly
// proxies, and the same snapshot among the observations.
TEST(RatingSourceList, EachSourceIsNamedOnceWhateverItSaysOfEachCard) {
  const std::string snapshot = "17Lands DSK PremierDraft snapshot (cached)";
  const std::string prior = "Quor Power provisional static-facts prior";
  power::RatingSourceEntries catalog;
  power::RatingSourceEntries observations;
  std::vector<uint32_t> pack;
  for (uint32_t id = 1; id <= 40; ++id) {
    pack.push_back(id);
    catalog[id] = noted(prior, "; no win rate in 17Lands DSK PremierDraft snapshot", false, false);
    observations[id] = catalog[id];
  }
  // Every card at the prior: the prior is named once, not again as an observation nor as
  // "some cards".
  EXPECT_EQ(rating_source_list(pack, catalog, observations, {}), (std::vector<std::string>{prior}));

  catalog = {{1, noted(snapshot, "", true, false)},
             {2, noted(snapshot, ": only 12 games in hand", true, true)},
             {3, noted(snapshot, ": no win rate for this card yet", false, false)},
             {4, noted(snapshot, " (same card, alternate printing)", true, true)}};
  observations = catalog;
  EXPECT_EQ(rating_source_list({1, 2, 3, 4}, catalog, observations, {}),
            (std::vector<std::string>{snapshot + " (proxy for some cards)",
                                      "Some cards use provisional Quor Power priors"}));
}

// Many sources keep to a few lines: the first ones, then how many more there are.
TEST(RatingSourceList, ManySourcesKeepToAFewLines) {
  PackCard card;
  for (int i = 0; i < 40; ++i) card.consensus_sources.push_back("Pack " + std::to_string(100 + i));
  const std::vector<std::string> list = rating_source_list({}, {}, {}, {card});
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list.front(), "Pack 100");
  EXPECT_EQ(list[6], "Pack 106");
  EXPECT_EQ(list.back(), "\u2026 and 33 more");
}

BuildCard playable(std::string name, std::string colors) {
  BuildCard out;
  out.name = std::move(name);
  out.colors = std::move(colors);
  out.qty = 1;
  return out;
}

PotentialBuild build(std::string colors) {
  PotentialBuild out;
  out.colors = std::move(colors);
  return out;
}

PackCard gap_card(std::string name, std::string color, std::string role, double score = 30.0) {
  PackCard out;
  out.name = std::move(name);
  out.color = std::move(color);
  out.role = std::move(role);
  out.score = score;
  out.review = "Review.";
  return out;
}

TEST(LaneGapFills, BonusesByBuildWeightCappedAtOne) {
  const auto facts = fact_map({
      fact("Smash", "Destroy target creature. Draw a card.", 3.0f),
      fact("Giant", "Destroy target creature.", 5.0f),
      fact("Lander", "Landfall \u2014 Put a +1/+1 counter on target creature."),
      fact("Payoff", "Landfall \u2014 Whenever a land you control enters, draw a card."),
      fact("Selfish", "Landfall \u2014 Whenever a land you control enters, you gain 1 life."),
  });
  PotentialBuild first = build("BG");
  first.missing_removal = 1;
  first.missing_card_advantage = 1;
  first.missing_early_bodies = 2;
  first.missing_synergy_support = 1;
  first.current_playables = {playable("Payoff", "G")};
  PotentialBuild second = build("BRG");
  second.missing_removal = 2;
  second.missing_card_advantage = 1;
  second.missing_finishers = 1;

  std::vector<PackCard> cards = {
      gap_card("Smash", "B", "spell"),         // both builds: 0.8, then 0.2 (capped)
      gap_card("Giant", "R", "creature"),      // only the second: (0.45 + 0.45) x 0.5
      gap_card("Bear", "G", "creature"),       // no fact: mana value 0, an early body
      gap_card("Lander", "G", "creature"),     // early body and synergy support with the payoff
      gap_card("Selfish", "G", "creature"),    // its own payoff wording: no synergy support
      gap_card("Off", "W", "creature"),        // fits neither build
  };
  apply_lane_gap_fills(cards, {first, second}, facts);

  struct Expect {
    double bonus;
    std::string line;
  };
  const std::vector<Expect> expected = {
      {1.0, "Live lane fit +1.00: fills a card-advantage gap, fills a removal gap."},
      {0.45, "Live lane fit +0.45: fills a finisher gap, fills a removal gap."},
      {0.35, "Live lane fit +0.35: fills an early-body gap."},
      {0.75, "Live lane fit +0.75: fills an early-body gap, supports a developing synergy lane."},
      {0.35, "Live lane fit +0.35: fills an early-body gap."},
      {0.0, ""},
  };
  for (std::size_t i = 0; i < cards.size(); ++i) {
    SCOPED_TRACE(cards[i].name);
    EXPECT_DOUBLE_EQ(cards[i].score, 30.0 + expected[i].bonus);
    EXPECT_DOUBLE_EQ(cards[i].fit_delta, 0.0);  // left to the caller
    if (expected[i].line.empty()) {
      EXPECT_TRUE(cards[i].reasons.empty());
      EXPECT_EQ(cards[i].review, "Review.");
    } else {
      EXPECT_EQ(cards[i].reasons, std::vector<std::string>{expected[i].line});
      EXPECT_EQ(cards[i].review, "Review. " + expected[i].line);
    }
  }
}

TEST(LaneGapFills, NoBuildsChangeNothing) {
  std::vector<PackCard> cards = {gap_card("Bear", "G", "creature")};
  const auto before = cards;
  apply_lane_gap_fills(cards, {}, {});
  EXPECT_EQ(cards, before);
}

TEST(PackOneSignals, AboveRateCardsLateInPackOne) {
  RatingMap ratings;
  auto rate = [&](uint32_t id, std::string color, std::optional<double> win_rate) {
    ratings[id] = Rating{.mtga_id = id, .color = std::move(color), .ever_drawn_win_rate = win_rate};
  };
  rate(1, "G", 0.60);
  rate(2, "WU", 0.56);
  rate(3, "B", 0.545);  // the threshold still counts
  rate(4, "R", 0.544);
  rate(5, "", 0.70);    // no colour letter
  rate(6, "R", std::nullopt);
  rate(7, "u", 0.70);   // lower case is no colour letter

  struct Case {
    std::vector<SeenPack> packs;
    std::vector<DraftSignal> signals;
  };
  const DraftSignal placeholder{"", "Signals", "Signals use above-rate cards still available from P1P4 onward."};
  const std::vector<Case> cases = {
      {{}, {placeholder}},
      {{{{1, 2, 3}, 0, 2}, {{1, 2}, 1, 5}}, {placeholder}},  // too early, then a later pack
      {{{{1, 4, 5, 6, 7, 99}, 0, 4}}, {{"G", "Open-lane evidence", "1 above-rate G card seen late in pack 1."}}},
      // Equal strengths come in letter order.
      {{{{2}, 0, 3}}, {{"U", "Possible signal", "1 above-rate U card seen late in pack 1."},
                        {"W", "Possible signal", "1 above-rate W card seen late in pack 1."}}},
      {{{{3, 3}, 0, 3}, {{2, 1}, 0, 5}},
       {{"G", "Open-lane evidence", "1 above-rate G card seen late in pack 1."},
        {"U", "Open-lane evidence", "1 above-rate U card seen late in pack 1."}}},
  };
  for (const Case& c : cases) EXPECT_EQ(pack_one_signals(c.packs, ratings), c.signals);
}

}  // namespace
}  // namespace quor::draft::advisor

#include "draft/advisor/pick_scorer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "advisor_test_data.h"
#include "draft/advisor/pack_ranking.h"
#include "draft/power/power_ratings.h"
#include "draft/ratings/pinned_catalog.h"

namespace quor::draft::advisor {
namespace {

using testing::archive_ratings;
using testing::lci_ratings;

PackCard score_one(uint32_t id, const std::vector<uint32_t>& pool, const RatingMap& ratings,
                   const RankContext& context = {}, const ratings::SupplementalRatings& supplemental = {}) {
  const PackFigures figures = pack_figures(pool, ratings, context);
  return score_pack_candidates({id}, pool, ratings, supplemental, figures, context).at(0);
}

// Expected values worked out apart from this code from the committed archives.
TEST(PickScorer, RealCardsWithoutPowerEntries) {
  struct Case {
    std::string set;
    uint32_t id;
    double base;
    std::string grade;
    int power;
    std::vector<std::string> reasons;
    std::string review;
  };
  const Case cases[] = {
      {"LCI", 87131, 50.412921476977566, "D", 20, {"high confidence GIH WR 49.7% (weak)"},
       "D spell: 49.7% GIH win rate across 2206 games; flexible early pick."},
      {"LCI", 87188, 55.23456608340399, "C+", 38, {"high confidence GIH WR 55.2% (solid)"},
       "C+ creature: 55.2% GIH win rate across 18180 games; flexible early pick."},
      {"LCI", 87192, 54.0, "B+?", 33, {}, "B+? provisional artifact rating; flexible early pick."},
      {"HOB", 103551, 60.06366603892028, "B+", 55,
       {"high confidence GIH WR 60.4% (bomb-tier)", "ALSA 1.1 \u2014 premium, taken early",
        "usually taken around pick 1.1", "IWD +6.4pp"},
       "B+ spell: 60.4% GIH win rate across 4479 games; flexible early pick. Observed IWD is +6.4 percentage points "
       "when drawn (context, not causation)."},
      {"HOB", 103421, 48.51286022433132, "F", 14,
       {"high confidence GIH WR 47.5% (weak)", "ALSA 8.6 \u2014 often wheels", "usually taken around pick 12.4",
        "IWD +1.5pp"},
       "F creature: 47.5% GIH win rate across 2018 games; flexible early pick. Observed IWD is +1.5 percentage points "
       "when drawn (context, not causation)."},
  };
  for (const Case& c : cases) {
    const RatingMap ratings = c.set == "LCI" ? lci_ratings() : archive_ratings(c.set);
    const PackCard card = score_one(c.id, {}, ratings);
    EXPECT_NEAR(card.base_score, c.base, 1e-9) << c.id;
    EXPECT_EQ(card.score, card.base_score) << c.id;
    EXPECT_EQ(card.grade, c.grade) << c.id;
    EXPECT_EQ(card.power, c.power) << c.id;
    EXPECT_EQ(card.reasons, c.reasons) << c.id;
    EXPECT_EQ(card.review, c.review) << c.id;
    EXPECT_EQ(card.color_fit, "flexible early pick");
    EXPECT_EQ(card.name, ratings.at(c.id).name);
  }
  // The best shrunk score of the set is an A+.
  EXPECT_EQ(score_one(87282, {}, lci_ratings()).grade, "A+");
}

TEST(PickScorer, RealCardsWithTheirPowerEntry) {
  const RatingMap& ratings = lci_ratings();
  std::vector<uint32_t> ids;
  for (const auto& [id, rating] : ratings) ids.push_back(id);
  auto catalog = power::power_ratings_for_set("LCI", "PremierDraft", ids, {});
  ASSERT_TRUE(catalog.has_value()) << catalog.error();
  RankContext context;
  context.set_code = "LCI";
  context.power_ratings = ratings::catalog_rating_map(*catalog);

  for (uint32_t id : {87131u, 87188u, 87192u}) {
    const PowerRatingEntry& entry = context.power_ratings.at(id);
    const PackCard card = score_one(id, {}, ratings, context);
    EXPECT_EQ(card.base_score, entry.base_score);
    EXPECT_EQ(card.intrinsic_power, entry.base_score);
    EXPECT_EQ(card.grade, entry.grade);
    EXPECT_EQ(card.power, static_cast<int>(std::round(std::clamp(entry.base_score, 1.0, 55.0))));
    EXPECT_EQ(card.evidence_source, entry.source);
    const std::string source = entry.proxy ? "Source: " + entry.source + " \u2014 cross-format/set proxy; source-relative "
                                                                         "strength, not a win-rate prediction for this draft."
                                           : "Source: " + entry.source + ".";
    ASSERT_FALSE(card.reasons.empty());
    EXPECT_EQ(card.reasons.front(), source);
    EXPECT_NE(card.review.find(" " + source), std::string::npos) << card.review;
    // The GIH reason stays beside the catalog's figures.
    const std::vector<std::string> without_entry = score_one(id, {}, ratings).reasons;
    EXPECT_EQ(std::vector<std::string>(card.reasons.begin() + 1, card.reasons.end()), without_entry);
  }
}

Rating rated(uint32_t id, std::string color, std::string rarity = "common", std::vector<std::string> types = {"Creature"}) {
  Rating rating;
  rating.mtga_id = id;
  rating.name = "Card " + std::to_string(id);
  rating.color = std::move(color);
  rating.rarity = std::move(rarity);
  rating.types = std::move(types);
  return rating;
}

TEST(PickScorer, UnratedCardFallsBackToItsRarity) {
  const PackCard card = score_one(4242, {}, {});
  EXPECT_EQ(card.name, "#4242");
  EXPECT_EQ(card.grade, "C?");
  EXPECT_EQ(card.base_score, 50.0);
  EXPECT_EQ(card.power, 19);
  EXPECT_EQ(card.confidence, "unrated (rarity fallback)");
  EXPECT_EQ(card.role, "card");
  EXPECT_EQ(card.review, "C? provisional card rating; flexible early pick.");
  EXPECT_TRUE(card.reasons.empty());
  EXPECT_FALSE(card.image.has_value());

  const std::tuple<std::string, std::string, double, int> rarities[] = {
      {"mythic", "B+?", 54.0, 33}, {"rare", "B?", 53.0, 30}, {"uncommon", "C+?", 52.0, 26},
      {"Mythic", "C?", 50.0, 19},  {"", "C?", 50.0, 19}};
  for (const auto& [rarity, grade, base, power] : rarities) {
    const RatingMap ratings = {{1, rated(1, "W", rarity)}};
    const PackCard rated_card = score_one(1, {}, ratings);
    EXPECT_EQ(rated_card.grade, grade) << rarity;
    EXPECT_EQ(rated_card.base_score, base) << rarity;
    EXPECT_EQ(rated_card.power, power) << rarity;
  }
}

TEST(PickScorer, VocabularyBoundaries) {
  struct Case {
    double win_rate;
    uint32_t games;
    std::string reason;
  };
  const Case cases[] = {
      {0.60, 1000, "high confidence GIH WR 60.0% (bomb-tier)"}, {0.5999, 999, "solid sample GIH WR 60.0% (strong)"},
      {0.57, 300, "solid sample GIH WR 57.0% (strong)"},        {0.545, 299, "limited sample GIH WR 54.5% (solid)"},
      {0.52, 100, "limited sample GIH WR 52.0% (playable)"},    {0.5199, 99, "early data GIH WR 52.0% (weak)"},
  };
  for (const Case& c : cases) {
    RatingMap ratings = {{1, rated(1, "W")}};
    ratings[1].ever_drawn_win_rate = c.win_rate;
    ratings[1].ever_drawn_game_count = c.games;
    const PackCard card = score_one(1, {}, ratings);
    EXPECT_EQ(card.reasons, std::vector<std::string>{c.reason});
  }

  // Percentile grades over 100 distinct values: the top is A+, the bottom F; a card
  // finds its own value in the population.
  RatingMap hundred;
  for (uint32_t id = 1; id <= 100; ++id) {
    hundred[id] = rated(id, "W");
    hundred[id].ever_drawn_win_rate = 0.40 + id * 0.002;
    hundred[id].ever_drawn_game_count = 1000 + id;
  }
  const std::pair<uint32_t, std::string> percentile_grades[] = {{100, "A+"}, {97, "A+"}, {96, "A"}, {90, "A"},
                                                                {78, "B+"},  {58, "B"},  {38, "C+"}, {18, "C"},
                                                                {6, "D"},    {5, "F"},   {1, "F"}};
  for (const auto& [id, grade] : percentile_grades) EXPECT_EQ(score_one(id, {}, hundred).grade, grade) << id;

  // Consensus grades, one source each.
  const std::pair<double, std::string> consensus_grades[] = {
      {4.85, "A+"}, {4.84, "A"},  {4.55, "A"}, {4.25, "A-"}, {3.95, "B+"}, {3.65, "B"},  {3.35, "B-"},
      {3.1, "C+"},  {2.85, "C"},  {2.55, "C-"}, {2.25, "D+"}, {1.95, "D"}, {1.4, "D-"}, {1.39, "F"}};
  for (const auto& [points, grade] : consensus_grades) {
    const ratings::SupplementalRatings supplemental = {{"4242", {{"Src", points, "#4242", std::nullopt, std::nullopt}}}};
    EXPECT_EQ(score_one(4242, {}, {}, {}, supplemental).grade, grade) << points;
  }
}

TEST(PickScorer, SupplementalConsensus) {
  RatingMap ratings = {{1, rated(1, "W")}};
  ratings[1].name = "Sun-Blessed Guardian // Furnace-Blessed Conqueror";
  const std::string key = "sunblessedguardian";
  const ratings::SupplementalRatings supplemental = {
      {key,
       {{"Zeta", 3.0, "x", std::nullopt, "  keeps the board  "},
        {"Alpha", 4.9, "x", std::nullopt, std::nullopt},
        {"Zeta", 4.0, "x", std::nullopt, " "},
        {"Mid", 7.0, "x", std::nullopt, "no value, still quoted"},
        {"Beta", 7.0, "x", " b+ ", std::nullopt}}}};
  const PackCard card = score_one(1, {}, ratings, {}, supplemental);
  // Alpha 4.9, Beta 4.1, Zeta 3.5: consensus 4.1666...
  ASSERT_TRUE(card.consensus_score.has_value());
  EXPECT_NEAR(*card.consensus_score, (4.9 + 4.1 + 3.5) / 3, 1e-12);
  EXPECT_EQ(card.source_scores, (std::vector<SourceScore>{{"Alpha", 4.9}, {"Beta", 4.1}, {"Zeta", 3.5}}));
  EXPECT_EQ(card.consensus_sources, (std::vector<std::string>{"Alpha", "Beta", "Zeta"}));
  EXPECT_EQ(card.consensus_notes,
            (std::vector<std::string>{"Zeta: keeps the board", "Mid: no value, still quoted"}));
  EXPECT_EQ(card.grade, "B+");
  EXPECT_EQ(card.confidence, "independent consensus");
  EXPECT_EQ(card.reasons, std::vector<std::string>{"3 consensus 4.2/5"});
  EXPECT_EQ(card.review,
            "B+ creature rating from independent consensus; flexible early pick. Independent consensus: 4.2/5 from "
            "Alpha, Beta, Zeta. Curator note: Zeta: keeps the board; Mid: no value, still quoted.");

  // Two values of one source and one of another: 3.5 and 4.9 give 4.2, base 57.5.
  const ratings::SupplementalRatings two = {
      {"4242", {{"A", 3.0, "", std::nullopt, std::nullopt}, {"A", 4.0, "", std::nullopt, std::nullopt},
                {"B", 4.9, "", std::nullopt, std::nullopt}}}};
  const PackCard unrated = score_one(4242, {}, {}, {}, two);
  EXPECT_EQ(unrated.grade, "B+");
  EXPECT_NEAR(unrated.base_score, 57.5, 1e-9);
  EXPECT_EQ(unrated.reasons, std::vector<std::string>{"2 consensus 4.2/5"});

  // A positive GIH rate leads; the consensus still adds its reason; a zero rate does not lead.
  ratings[1].ever_drawn_win_rate = 0.55;
  ratings[1].ever_drawn_game_count = 500;
  EXPECT_EQ(score_one(1, {}, ratings, {}, supplemental).reasons,
            (std::vector<std::string>{"solid sample GIH WR 55.0% (solid)", "3 consensus 4.2/5"}));
  ratings[1].ever_drawn_win_rate = 0.0;
  EXPECT_EQ(score_one(1, {}, ratings, {}, supplemental).grade, "B+");
}

TEST(PickScorer, PowerEntryEvidence) {
  RatingMap ratings = {{1, rated(1, "W")}};
  ratings[1].ever_drawn_win_rate = 0.58;
  ratings[1].ever_drawn_game_count = 2000;
  const ratings::SupplementalRatings consensus = {{"card1", {{"S", 4.0, "", std::nullopt, std::nullopt}}}};
  struct Case {
    bool observed;
    bool proxy;
    bool with_consensus;
    std::string confidence;
    std::string review_start;
  };
  const Case cases[] = {
      {true, false, false, "high confidence", "A card: 58.0% GIH win rate across 2000 games"},
      {true, true, false, "cross-format/set proxy", "A card: 58.0% GIH win rate across 2000 games"},
      {false, true, true, "expert fallback", "A card rating from independent consensus"},
      {false, false, false, "unrated (rarity fallback)", "A provisional card rating"},
  };
  for (const Case& c : cases) {
    RankContext context;
    context.power_ratings[1] = {"Catalog X", "A", 47.5, c.proxy, c.observed};
    RatingMap card_ratings = ratings;
    card_ratings[1].types = {};
    const PackCard card = score_one(1, {}, card_ratings, context, c.with_consensus ? consensus : ratings::SupplementalRatings{});
    EXPECT_EQ(card.confidence, c.confidence);
    EXPECT_EQ(card.review.rfind(c.review_start, 0), 0u) << card.review;
    EXPECT_EQ(card.power, 48);
    EXPECT_EQ(card.evidence_observed, c.observed);
    EXPECT_EQ(card.evidence_proxy, c.proxy);
    EXPECT_EQ(card.reasons.front(), c.proxy ? "Source: Catalog X \u2014 cross-format/set proxy; source-relative strength, "
                                              "not a win-rate prediction for this draft."
                                            : "Source: Catalog X.");
  }

  // Empty grade kept; non-finite or huge powers clamp before becoming a number.
  const std::pair<double, int> powers[] = {{std::numeric_limits<double>::quiet_NaN(), 1},
                                           {std::numeric_limits<double>::infinity(), 55},
                                           {-1e300, 1},
                                           {54.5, 55},
                                           {1.49, 1}};
  for (const auto& [value, power] : powers) {
    RankContext context;
    context.power_ratings[1] = {"S", "", value, false, true};
    const PackCard card = score_one(1, {}, ratings, context);
    EXPECT_EQ(card.power, power) << value;
    EXPECT_EQ(card.grade, "");
  }
}

// A pool of `size` white cards, the first `creatures` of them creatures, with attributes.
struct PoolFixture {
  RatingMap ratings;
  std::vector<uint32_t> pool;
  RankContext context;

  PoolFixture(std::size_t size, std::size_t creatures, double spell_mana_value = 2) {
    for (uint32_t id = 100; id < 100 + size; ++id) {
      const bool creature = id - 100 < creatures;
      ratings[id] = rated(id, "W", "common", {creature ? "Creature" : "Instant"});
      context.card_attrs[id] = {creature ? 3.0 : spell_mana_value, creature};
      pool.push_back(id);
    }
  }
  PackCard score(const Rating& card, std::optional<CardAttrs> attrs = std::nullopt) {
    ratings[card.mtga_id] = card;
    if (attrs) context.card_attrs[card.mtga_id] = *attrs;
    return score_one(card.mtga_id, pool, ratings, context);
  }
};

TEST(PickScorer, ColourFit) {
  struct Case {
    std::size_t pool_size;
    std::string card_color;
    double color_weight;
    double term;
    std::string color_fit;
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      {4, "W", 1.0, 0.0, "flexible early pick", {}},
      {5, "W", 1.0, 0.625 * 2.8, "on-color for W", {"fits your W pool"}},
      {8, "W", 1.0, 1.0 * 2.8, "on-color for W", {"fits your W pool"}},
      {10, "WW", 1.0, 1.0 * 3.2, "on-color for W", {"fits your W pool"}},
      {10, "W", 0.03, 0.03 * 3.2, "on-color for W", {}},  // below 0.1: neither term nor reason
      {4, "", 1.0, 0.0, "flexible early pick", {}},
      {10, "", 1.0, 0.0, "colorless \u2014 fits any lane", {}},  // no early-pick question once there is a lane
      {10, "WU", 1.0, -1.2, "partial fit for W", {"needs an additional color beyond W"}},
      {10, "WU", 0.05, -0.06, "partial fit for W", {}},
      {10, "U", 1.0, -3.5, "off-color from W", {"off-color against your W lean"}},
      {10, "U", 0.05, -0.175, "off-color from W", {}},
  };
  for (const Case& c : cases) {
    PoolFixture fixture(c.pool_size, c.pool_size);
    fixture.context.weights[1] = c.color_weight;
    const PackCard card = fixture.score(rated(1, c.card_color, "common", {"Instant"}));
    const double applied = std::abs(c.term) < 0.1 && c.color_fit.starts_with("on-color") ? 0.0 : c.term;
    EXPECT_NEAR(card.fit_delta, applied, 1e-12) << c.card_color << c.pool_size;
    EXPECT_EQ(card.color_fit, c.color_fit);
    EXPECT_EQ(card.reasons, c.reasons) << c.card_color << c.pool_size;
  }

  // An empty lane makes every coloured card off-colour, rendered with the empty lane.
  PoolFixture colourless(6, 6);
  for (auto& [id, rating] : colourless.ratings) rating.color = "";
  const PackCard card = colourless.score(rated(1, "R", "common", {"Instant"}));
  EXPECT_EQ(card.reasons, std::vector<std::string>{"off-color against your  lean"});
  EXPECT_EQ(card.color_fit, "off-color from ");
  EXPECT_EQ(card.fit_delta, -3.5);
}

TEST(PickScorer, CreatureNeedAndCurve) {
  struct Case {
    std::size_t pool_size;
    std::size_t pool_creatures;
    double spell_mana_value;
    std::string card_color;
    std::vector<std::string> card_types;
    std::optional<CardAttrs> card_attrs;
    double extra;  // beyond the colour term
    std::vector<std::string> extra_reasons;
  };
  const std::string body11 = "on-color body \u2014 pool needs creatures (11 so far)";
  const std::string body13 = "on-color body \u2014 pool needs creatures (13 so far)";
  const std::string cheap = "cheap spell \u2014 smooths a light early curve";
  const std::string heavy = "pool is already top-heavy at 5+ mana";
  const Case cases[] = {
      {15, 11, 2, "W", {"Creature"}, std::nullopt, 1.2, {body11}},
      {15, 13, 2, "W", {"Creature"}, std::nullopt, 0.8, {body13}},
      {15, 14, 2, "W", {"Creature"}, std::nullopt, 0.0, {}},
      {14, 11, 2, "W", {"Creature"}, std::nullopt, 0.0, {}},
      {15, 11, 2, "", {"Artifact Creature"}, std::nullopt, 1.2, {body11}},  // colourless passes the lane test
      // Curve: 10 pool cards, 5 creatures and 5 spells of the given mana value.
      {10, 5, 2, "W", {"Instant"}, CardAttrs{2.5, false}, -0.8, {heavy}},  // cheap, but 5 early and 5 top-end spells
      {10, 6, 2, "W", {"Instant"}, CardAttrs{3.4, false}, 0.9, {cheap}},   // 4 early spells
      {10, 6, 2, "W", {"Instant"}, CardAttrs{3.5, false}, 0.0, {}},        // rounds to 4: not cheap
      {10, 5, 6, "W", {"Instant"}, CardAttrs{0.0, false}, 0.9, {cheap}},   // mana value 0 counts as cheap
      {10, 5, 6, "W", {"Instant"}, CardAttrs{4.0, false}, -0.8, {heavy}},
      {10, 5, 6, "W", {"Instant"}, std::nullopt, 0.0, {}},                 // no attributes: no curve term
      {9, 4, 6, "W", {"Instant"}, CardAttrs{4.0, false}, 0.0, {}},
      {10, 5, 6, "W", {"Creature"}, CardAttrs{1.0, true}, 0.0, {}},       // creatures take no curve term
      // A land is no spell: neither the cheap-spell bonus nor the top-heavy term, by its
      // types or by its attributes.
      {10, 5, 6, "", {"Basic Land - Plains"}, CardAttrs{0.0, false}, 0.0, {}},
      {10, 5, 6, "", {"Land"}, CardAttrs{0.0, false}, 0.0, {}},
      {10, 5, 6, "", {}, CardAttrs{.mana_value = 0.0, .creature = false, .land = true}, 0.0, {}},
  };
  for (const Case& c : cases) {
    PoolFixture fixture(c.pool_size, c.pool_creatures, c.spell_mana_value);
    if (c.pool_size == 10 && c.spell_mana_value == 2 && c.pool_creatures == 5) {
      // Make the five spells early ones and add five top-end ones by mana value.
      for (uint32_t id = 105; id < 110; ++id) fixture.context.card_attrs[id].mana_value = 1.0;
      fixture.context.card_attrs[200] = {0.0, false};  // not in the pool: ignored
      for (uint32_t id = 100; id < 105; ++id) fixture.context.card_attrs[id] = {7.0, false};
    }
    const PackCard card = fixture.score(rated(1, c.card_color, "common", c.card_types), c.card_attrs);
    const double color_term = c.card_color.empty() ? 0.0 : (c.pool_size >= 10 ? 3.2 : 2.8);
    EXPECT_NEAR(card.fit_delta, color_term + c.extra, 1e-12) << c.pool_size << " " << c.pool_creatures;
    std::vector<std::string> reasons = card.reasons;
    if (!c.card_color.empty()) reasons.erase(reasons.begin());
    EXPECT_EQ(reasons, c.extra_reasons) << c.pool_size << " " << c.pool_creatures;
  }
}

TEST(PickScorer, ColourSignals) {
  struct Case {
    double signal;
    double weight;
    std::vector<std::string> reasons;
    double term;
  };
  const Case cases[] = {
      {0.29, 1.0, {}, 0.0},
      // The reason names the colour whose signal was read, the card's first.
      {-0.6, 2.0, {"U looks contested \u2014 drying up around the table"}, -1.2},
      {1.5, 0.5, {"U looks open \u2014 unusually available lately"}, 0.75},
      {0.3, 0.0, {"U looks open \u2014 unusually available lately"}, 0.0},
  };
  for (const Case& c : cases) {
    RatingMap ratings = {{1, rated(1, "UW")}};
    PackFigures figures;
    figures.color_signals = {{'U', c.signal}, {'W', 5.0}};
    RankContext context;
    context.weights[4] = c.weight;
    const PackCard card = score_pack_candidates({1}, {}, ratings, {}, figures, context).at(0);
    EXPECT_EQ(card.reasons, c.reasons) << c.signal;
    EXPECT_NEAR(card.fit_delta, c.term, 1e-12);
  }
}

TEST(PickScorer, RatingFiguresAndTheirReasons) {
  struct Case {
    std::optional<double> alsa;
    std::optional<double> pick;
    std::optional<double> iwd;
    std::vector<std::string> reasons;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A huge figure prints in full, every digit of it.
  const std::string googol =
      "10000000000000000159028911097599180468360808563945281389781327557747838772170381060813469985856815104.0";
  const Case cases[] = {
      {6.0, std::nullopt, 0.031, {"ALSA 6.0 \u2014 often wheels", "IWD +3.1pp"}},
      {1e100, 1e100, 1e98, {"ALSA " + googol + " \u2014 often wheels", "usually taken around pick " + googol,
                            "IWD +" + googol + "pp"}},
      {2.5, 3.04, -0.0004, {"ALSA 2.5 \u2014 premium, taken early", "usually taken around pick 3.0", "IWD -0.0pp"}},
      {4.0, std::nullopt, nan, {}},
  };
  for (const Case& c : cases) {
    RatingMap ratings = {{1, rated(1, "W")}};
    ratings[1].avg_seen = c.alsa;
    ratings[1].avg_pick = c.pick;
    ratings[1].drawn_improvement_win_rate = c.iwd;
    const PackCard card = score_one(1, {}, ratings);
    EXPECT_EQ(card.reasons, c.reasons);
    EXPECT_EQ(card.alsa, c.alsa);
    EXPECT_EQ(card.iwd.has_value(), c.iwd && std::isfinite(*c.iwd));
  }
}

}  // namespace
}  // namespace quor::draft::advisor

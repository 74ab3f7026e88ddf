// Every card of a set ranked on 17Lands win rates stands on one scale, whatever the
// statistics know of it, and shows the power of its place on that scale. The snapshot is
// the demo's real DSK reply, laid in the rating library folder as a player's cached reply,
// with the card cache's bare records in front of it as in a live draft.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "draft/advisor/build_records.h"
#include "draft/advisor/pack_ranking.h"
#include "draft/advisor/pick_scorer.h"
#include "draft/power/power_ratings.h"
#include "draft/ratings/pinned_catalog.h"
#include "draft/ratings/rating_sources.h"
#include "lci_pool_fixture.h"
#include "support/temp_dir.h"

namespace quor::draft::advisor {
namespace {

using nlohmann::json;

json demo_reply() {
  std::ifstream file(std::string(QUOR_SOURCE_DIR) + "/data/demo/ratings_DSK_PremierDraft.json");
  std::stringstream text;
  text << file.rdbuf();
  return json::parse(text.str());
}

bool healthy(const json& record) {
  return record["ever_drawn_win_rate"].is_number() && record["ever_drawn_game_count"].is_number() &&
         record["ever_drawn_game_count"].get<int>() >= 100;
}

// What the card cache knows of a card: its identity, without statistics.
Rating bare(const json& record) {
  Rating rating;
  rating.mtga_id = record["mtga_id"];
  rating.name = record["name"];
  rating.color = record["color"];
  rating.rarity = record["rarity"];
  rating.types = record["types"].get<std::vector<std::string>>();
  return rating;
}

std::string tier(int power) {
  return power >= 50 ? "elite" : power >= 45 ? "strong" : power >= 35 ? "playable" : "fringe";
}

int grade_rank(std::string grade) {
  if (grade.ends_with('?')) grade.pop_back();
  const std::vector<std::string> order = {"F", "D", "C", "C+", "B", "B+", "A", "A+"};
  return static_cast<int>(std::find(order.begin(), order.end(), grade) - order.begin());
}


// Every card of `given` scored as one pack of DSK, with `reply` as the player's cached
// 17Lands reply: the rating sources, the ranking context and each card as the pack shows it.
struct ScoredAsOnePack {
  ratings::RatingSources sources;
  RankContext context;
  std::map<uint32_t, PackCard> cards;
  std::string error;  // the power ratings' error, when they failed
};

ScoredAsOnePack score_as_one_pack(const json& reply, const RatingMap& given) {
  ScoredAsOnePack scored;
  quor::testing::TempDir library;
  library.write("ratings_DSK_PremierDraft.json", reply.dump());
  std::vector<uint32_t> ids;
  for (const auto& [id, rating] : given) ids.push_back(id);
  scored.sources = ratings::build_rating_sources("DSK", "PremierDraft", ids, given, {library.path(), "2026-05-01"});
  const auto catalog = power::power_ratings_for_set("DSK", "PremierDraft", ids, scored.sources.source_entries);
  if (!catalog) {
    scored.error = catalog.error();
    return scored;
  }
  scored.context.set_code = "DSK";
  scored.context.power_ratings = ratings::catalog_rating_map(*catalog);
  const PackFigures figures = pack_figures({}, scored.sources.ratings, scored.context);
  for (PackCard& card : score_pack_candidates(ids, {}, scored.sources.ratings, {}, figures, scored.context)) {
    scored.cards.emplace(card.arena_id, std::move(card));
  }
  return scored;
}

TEST(WinRateScale, EveryCardOfTheDemoSetStandsOnOneScale) {
  // Of each rarity, the first five healthy cards by id: one kept, one given 99 games, one
  // 50, one 0 (its win rate kept), one taken out of the reply.
  json reply = demo_reply();
  std::sort(reply.begin(), reply.end(), [](const json& a, const json& b) { return a["mtga_id"] < b["mtga_id"]; });
  struct Row {
    uint32_t id;
    std::string rarity;
    int games;  // -1: absent from the reply
  };
  std::vector<Row> rows;
  RatingMap given;
  json kept = json::array();
  std::map<std::string, int> taken;
  const int games_of_slot[] = {0, 99, 50, 0, -1};
  for (json& record : reply) {
    given.emplace(record["mtga_id"].get<uint32_t>(), bare(record));
    const std::string rarity = record["rarity"];
    int& slot = taken[rarity];
    if (!healthy(record) || slot >= 5) {
      kept.push_back(record);
      continue;
    }
    const int games = slot == 0 ? record["ever_drawn_game_count"].get<int>() : games_of_slot[slot];
    rows.push_back({record["mtga_id"], rarity, games});
    ++slot;
    if (games < 0) continue;
    record["ever_drawn_game_count"] = games;
    kept.push_back(record);
  }
  ASSERT_EQ(rows.size(), 20u);
  constexpr uint32_t kForest = 6993;  // a basic land: the card cache types it "Land - Forest"
  Rating forest;
  forest.mtga_id = kForest;
  forest.name = "Forest";
  forest.rarity = "common";
  forest.types = {"Land \u2014 Forest"};
  given.emplace(kForest, forest);

  // The scale, worked out here from the reply as laid: points around 52 for the healthy
  // cards' mean win rate, the win rate shrunk with 300 games of the mean.
  double mean = 0.0;
  int healthy_count = 0;
  for (const json& record : kept) {
    if (!healthy(record)) continue;
    mean += record["ever_drawn_win_rate"].get<double>();
    ++healthy_count;
  }
  mean /= healthy_count;
  const auto points = [&](const json& record) {
    const double games = record["ever_drawn_game_count"].get<double>();
    const double win_rate = record["ever_drawn_win_rate"].get<double>();
    return 52.0 + 100.0 * ((300.0 * mean + win_rate * games) / (games + 300.0) - mean);
  };
  std::map<uint32_t, json> by_id;
  std::map<std::string, std::pair<double, int>> rarity_sums;
  double lowest = 1e9;
  for (const json& record : kept) {
    by_id[record["mtga_id"]] = record;
    if (!healthy(record)) continue;
    auto& [sum, count] = rarity_sums[record["rarity"]];
    sum += points(record);
    ++count;
    lowest = std::min(lowest, points(record));
  }

  const ScoredAsOnePack scored = score_as_one_pack(kept, given);
  ASSERT_TRUE(scored.error.empty()) << scored.error;
  const RankContext& context = scored.context;
  const std::map<uint32_t, PackCard>& cards = scored.cards;

  // Each row on the one scale: its own win rate however few its games, else its rarity's mean.
  const std::string cached = "17Lands DSK PremierDraft snapshot (cached)";
  for (const Row& row : rows) {
    const PackCard& card = cards.at(row.id);
    const auto [sum, count] = rarity_sums.at(row.rarity);
    const double expected = row.games > 0 ? points(by_id.at(row.id)) : sum / count;
    EXPECT_NEAR(card.base_score, expected, 1e-9) << row.rarity << " with " << row.games << " games";
    EXPECT_EQ(card.evidence_observed, row.games > 0) << row.id;
    if (row.games <= 0) {
      EXPECT_EQ(card.reasons.front(), "Source: " + cached + ": no win rate for this card yet, so it stands at the "
                                                            "set's average " + row.rarity + ".");
    }
  }
  const PackCard& basic = cards.at(kForest);
  EXPECT_NEAR(basic.base_score, lowest - 10.0, 1e-9);
  EXPECT_EQ(basic.power, 1);
  EXPECT_EQ(basic.reasons.front(),
            "Source: " + cached + ": a basic land, free in every deck, so it ranks below every card of the set.");

  // Every card of the set on that scale; the shown power one monotone mapping of the base.
  std::vector<const PackCard*> by_base;
  for (const auto& [id, card] : cards) {
    EXPECT_TRUE(power::on_win_rate_points(context.power_ratings.at(id))) << card.name;
    const double shown = 1.0 + (card.base_score - 38.5) * 2.7;
    EXPECT_EQ(card.power, static_cast<int>(std::lround(std::clamp(shown, 1.0, 55.0)))) << card.name;
    EXPECT_NEAR(card.intrinsic_power.value_or(0.0), std::clamp(shown, 1.0, 55.0), 1e-9) << card.name;
    by_base.push_back(&card);
  }
  std::sort(by_base.begin(), by_base.end(), [](auto* a, auto* b) { return a->base_score < b->base_score; });
  for (std::size_t i = 1; i < by_base.size(); ++i) {
    EXPECT_LE(by_base[i - 1]->power, by_base[i]->power) << by_base[i - 1]->name << " / " << by_base[i]->name;
    EXPECT_LE(grade_rank(by_base[i - 1]->grade), grade_rank(by_base[i]->grade))
        << by_base[i - 1]->name << " / " << by_base[i]->name;
  }

  // The observed cards spread over the tiers as their grades do.
  std::map<std::string, int> tiers;
  int observed = 0;
  for (const auto& [id, card] : cards) {
    if (!card.evidence_observed) continue;
    ++tiers[tier(card.power)];
    ++observed;
  }
  for (const char* name : {"elite", "strong", "playable", "fringe"}) {
    EXPECT_GT(tiers[name], 0) << name;
    EXPECT_LE(tiers[name] * 2, observed) << name;
  }
  EXPECT_LE(tiers["elite"] * 6, observed);
}

TEST(WinRateScale, TheDeckBuildShowsEachCardThePowerThePackShows) {
  // The demo's reply as a player's cached reply; every card of it scored as one pack.
  const json reply = demo_reply();
  RatingMap given;
  for (const json& record : reply) given.emplace(record["mtga_id"].get<uint32_t>(), bare(record));
  const ScoredAsOnePack scored = score_as_one_pack(reply, given);
  ASSERT_TRUE(scored.error.empty()) << scored.error;
  const ratings::RatingSources& sources = scored.sources;
  const RankContext& context = scored.context;
  const std::map<uint32_t, PackCard>& pack = scored.cards;

  // A small two-colour pool holding every grade of the set: the cards of W, B and WB, in id
  // order, up to 45 copies, and the first card of each grade the pool still lacks.
  std::vector<uint32_t> pool;
  std::map<std::string, int> grades;
  for (const auto& [id, card] : pack) {
    const std::string color = given.at(id).color;
    if (pool.size() < 45 && (color == "W" || color == "B" || color == "WB")) {
      pool.push_back(id);
      ++grades[card.grade];
    }
  }
  for (const auto& [id, card] : pack) {
    if (grades[card.grade]++ == 0) pool.push_back(id);
  }
  ASSERT_GE(grades.size(), 6u);

  testing::LciCardCache cache;  // no rows: each card known from its rating, as before a cache fill
  const PoolCards cards = build_pool_cards(pool, cache.db(), sources.ratings, {}, context.power_ratings);
  ASSERT_EQ(cards.size(), pool.size());
  for (const auto& [id, card] : cards) {
    const PackCard& in_pack = pack.at(id);
    EXPECT_EQ(card.power, in_pack.power) << card.name << " (" << in_pack.grade << ")";
    EXPECT_EQ(card.score, in_pack.base_score) << card.name;
  }

  // Every build and its cuts show those powers, and its average is theirs.
  const DeckEvaluation evaluation = evaluate_deck_builds(cards, {});
  for (const BuildOption& option : evaluation.build_options) {
    for (const std::vector<BuildCard>* part : {&option.cards, &option.cuts}) {
      for (const BuildCard& card : *part) EXPECT_EQ(card.power, pack.at(card.arena_id).power) << card.name;
    }
    EXPECT_LT(option.power_average, 50.0) << option.colors;
  }
}

}  // namespace
}  // namespace quor::draft::advisor

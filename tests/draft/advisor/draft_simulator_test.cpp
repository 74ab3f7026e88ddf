/*
 * Checks the draft simulator from the deal to the last pick, on small made-up sets and on real
 * card data. A draft is dealt by sim_new_draft as three rounds of eight packs with fifteen cards
 * each, and every accepted sim_make_pick hands back a new state that the next pick has to start
 * from. Seat 0 is the user and seats 1 to 7 are bots, so packs, pools and bot picks are checked by
 * seat number. The expected values come from a reference file, from ranking the bots' packs again
 * here, or from following the dealt packs by hand.
 */
#include "draft/advisor/draft_simulator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <set>

#include "advisor_test_data.h"
#include "draft/advisor/build_support.h"
#include "draft/advisor/lci_notes.h"
#include "draft/advisor/pack_orderings.h"
#include "draft/catalog/bundled_catalog.h"
#include "draft/advisor/pack_ranking.h"

namespace quor::draft::advisor {
namespace {

using testing::lci_ratings;

// Set, format and revision are what a pick compares with the draft, so tests change one of them to
// provoke an identity mismatch. The format is fixed here; a test that needs another one overwrites
// it.
power::PowerCatalog catalog_for(std::string set, std::string revision = "rev-1") {
  power::PowerCatalog catalog;
  catalog.set = std::move(set);
  catalog.format = "PremierDraft";
  catalog.catalog_revision = std::move(revision);
  return catalog;
}

// `rares` rares (ids from 1000), `uncommons` (2000...) and `commons` (3000...).
RatingMap small_set(std::size_t rares, std::size_t uncommons, std::size_t commons) {
  RatingMap ratings;
  const auto add = [&](uint32_t first, std::size_t count, const char* rarity) {
    for (uint32_t id = first; id < first + count; ++id) {
      ratings[id] = Rating{.mtga_id = id, .name = "Card " + std::to_string(id), .color = "W", .rarity = rarity};
    }
  };
  add(1000, rares, "rare");
  add(2000, uncommons, "uncommon");
  add(3000, commons, "common");
  // Two cards whose rarity words are near misses: an unknown word and a capitalised "Rare". Both
  // sit above the other ids, so a test can tell from id >= 4000 that one was dealt by mistake.
  ratings[4000] = Rating{.mtga_id = 4000, .name = "Special", .rarity = "special"};
  ratings[4001] = Rating{.mtga_id = 4001, .name = "Capital", .rarity = "Rare"};
  return ratings;
}

// Expected values from tests/data/advisor/sim_deal_reference.py, worked out apart from this code.
nlohmann::json deal_reference() {
  std::ifstream file(std::string(QUOR_TEST_DATA_DIR) + "/advisor/sim_deal_lci.json");
  return nlohmann::json::parse(file);
}

TEST(DraftSimulator, GeneratorAndDealMatchTheReference) {
  const nlohmann::json reference = deal_reference();
  // JSON object keys are strings, hence the stoull. The outputs listed under a seed are
  // consecutive draws from one generator, so their order matters.
  for (const auto& [seed_text, outputs] : reference["generator"].items()) {
    Xorshift64Star generator(std::stoull(seed_text));
    for (const auto& output : outputs) EXPECT_EQ(generator.next(), output.get<uint64_t>()) << seed_text;
  }
  const uint64_t seed = reference["seed"].get<uint64_t>();
  const auto state = sim_new_draft("LCI", "PremierDraft", seed, lci_ratings(), catalog_for("LCI"));
  ASSERT_TRUE(state.has_value());
  // Compares round, seat and card position, so a change in the order of random draws fails here
  // even if the packs stay valid.
  EXPECT_EQ(state->packs, reference["packs"].get<std::vector<std::vector<SimPack>>>());
}

TEST(DraftSimulator, DealShapesPacksByRarity) {
  // 1 + 3 + 11 = 15 cards fill exactly one pack, so each pack has to hold the whole set, with the
  // rare first, then the uncommons, then the commons.
  const auto state = sim_new_draft("XYZ", "PremierDraft", 7, small_set(1, 3, 11), catalog_for("XYZ"));
  ASSERT_TRUE(state.has_value());
  ASSERT_EQ(state->packs.size(), 3u);
  for (const auto& round : state->packs) {
    ASSERT_EQ(round.size(), 8u);
    for (const SimPack& pack : round) {
      ASSERT_EQ(pack.size(), 15u);
      EXPECT_EQ(pack[0], 1000u);  // the only rare is in every pack
      EXPECT_EQ(std::set<uint32_t>(pack.begin() + 1, pack.begin() + 4), (std::set<uint32_t>{2000, 2001, 2002}));
      EXPECT_EQ(std::set<uint32_t>(pack.begin(), pack.end()).size(), 15u);
      for (uint32_t id : pack) EXPECT_LT(id, 4000u);  // other rarity words join no pool
    }
  }
  EXPECT_EQ(state->open_packs, state->packs[0]);
  EXPECT_EQ(state->current_pack, state->packs[0][0]);
  // The opening pack counts as seen before any pick is made.
  EXPECT_EQ(state->seen, state->packs[0][0]);
  EXPECT_EQ(state->bot_pools, std::vector<std::vector<uint32_t>>(8));
  EXPECT_EQ(state->catalog_revision, "rev-1");
  EXPECT_TRUE(state->attrs.empty());
  EXPECT_FALSE(state->done);

  // Each of these sets is one card short in a single rarity: 10 commons, 0 rares, 2 uncommons. A
  // pack can't be filled without repeats, so no draft is returned.
  EXPECT_FALSE(sim_new_draft("XYZ", "PremierDraft", 7, small_set(1, 3, 10), catalog_for("XYZ")).has_value());
  EXPECT_FALSE(sim_new_draft("XYZ", "PremierDraft", 7, small_set(0, 3, 11), catalog_for("XYZ")).has_value());
  EXPECT_FALSE(sim_new_draft("XYZ", "PremierDraft", 7, small_set(1, 2, 11), catalog_for("XYZ")).has_value());
}

TEST(DraftSimulator, DealDependsOnSeedAndCardsNotOnMapOrder) {
  const RatingMap ratings = small_set(5, 12, 40);
  RatingMap reordered;
  // The larger table and the reversed insertion are there to make this map iterate differently
  // from the first while holding the same cards.
  reordered.reserve(1000);
  std::vector<uint32_t> ids;
  for (const auto& [id, rating] : ratings) ids.push_back(id);
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) reordered[*id] = ratings.at(*id);

  const auto deal = [](const RatingMap& map, uint64_t seed) {
    return sim_new_draft("XYZ", "QuickDraft", seed, map, catalog_for("XYZ"))->packs;
  };
  // A xorshift state of zero never leaves zero, which makes seed 0 an edge case. It has to deal
  // repeatably and differently from seed 1.
  EXPECT_EQ(deal(ratings, 0), deal(reordered, 0));
  EXPECT_EQ(deal(ratings, 99), deal(reordered, 99));
  EXPECT_NE(deal(ratings, 0), deal(ratings, 1));
  // One extra common under the same seed is enough to change the deal.
  EXPECT_NE(deal(ratings, 99), deal(small_set(5, 12, 41), 99));
}

TEST(DraftSimulator, LciCodeInAnyCaseTakesTheBuiltInAttributes) {
  const RatingMap ratings = small_set(1, 3, 11);
  // The made-up ratings hold 17 cards, so the 286 attributes come from the set code and not from
  // the cards passed in.
  for (const char* code : {"LCI", "lci", "lCi"}) {
    EXPECT_EQ(sim_new_draft(code, "PremierDraft", 1, ratings, catalog_for(code))->attrs.size(), 286u) << code;
  }
  // A prefix, a longer code and another set: the whole code has to match.
  for (const char* code : {"LC", "LCIX", "WOE"}) {
    EXPECT_TRUE(sim_new_draft(code, "PremierDraft", 1, ratings, catalog_for(code))->attrs.empty()) << code;
  }
}

TEST(DraftSimulator, PickErrorsLeaveNothingChanged) {
  const RatingMap ratings = small_set(2, 6, 22);
  const SimDraftState state = *sim_new_draft("XYZ", "PremierDraft", 3, ratings, catalog_for("XYZ"));
  const uint32_t first = state.current_pack[0];
  struct Case {
    power::PowerCatalog catalog;
    uint32_t chosen;
    std::string error;
  };
  power::PowerCatalog other_format = catalog_for("XYZ");
  other_format.format = "QuickDraft";
  // Accepted below although neither field equals the draft's: the set code is compared without
  // regard to case, and a "Limited" catalog serves a PremierDraft draft.
  power::PowerCatalog limited = catalog_for("xyz");
  limited.format = "Limited";
  // Each row departs from a valid pick in one respect: revision, set, format, then the card. Card
  // 4000 has a rating but is never dealt.
  const Case cases[] = {
      {catalog_for("XYZ", "rev-2"), first, "simulator draft catalog identity mismatch"},
      {catalog_for("ABC"), first, "simulator draft catalog identity mismatch"},
      {other_format, first, "simulator draft catalog identity mismatch"},
      {catalog_for("XYZ"), 4000, "chosen card is not in the current pack"},
  };
  for (const Case& c : cases) {
    const auto outcome = sim_make_pick(state, c.chosen, ratings, {}, kDefaultRankWeights, c.catalog);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), c.error);
  }
  EXPECT_TRUE(sim_make_pick(state, first, ratings, {}, kDefaultRankWeights, limited).has_value());

  // The checks run in order: identity, then completion, then the chosen card.
  SimDraftState done = state;
  done.done = true;
  // Catalog, completion and card are all wrong here, so the message shows which check ran first.
  // The next call corrects only the catalog.
  EXPECT_EQ(sim_make_pick(done, 4000, ratings, {}, kDefaultRankWeights, catalog_for("ABC")).error(),
            "simulator draft catalog identity mismatch");
  EXPECT_EQ(sim_make_pick(done, 4000, ratings, {}, kDefaultRankWeights, catalog_for("XYZ")).error(),
            "simulator draft is already complete");

  // Picking a card that is not first in the pack keeps the others in order.
  const uint32_t middle = state.current_pack[6];
  // Index 6 has neighbours on both sides, so a removal that moved the last card into the gap would
  // be noticed.
  const auto outcome = sim_make_pick(state, middle, ratings, {}, kDefaultRankWeights, catalog_for("XYZ"));
  SimPack rest = state.current_pack;
  rest.erase(rest.begin() + 6);
  EXPECT_EQ(outcome->state.pool, std::vector<uint32_t>(1, middle));
  EXPECT_EQ(outcome->state.open_packs[1], rest);  // passed to the next seat
}

// A whole draft of real LCI cards, the user always taking the last card of the pack.
TEST(DraftSimulator, FullDraftPassesPacksAndEnds) {
  const RatingMap& ratings = lci_ratings();
  const power::PowerCatalog catalog = catalog_for("LCI");
  SimDraftState state = *sim_new_draft("LCI", "PremierDraft", 2024, ratings, catalog);
  EXPECT_EQ(state.attrs.size(), 286u);
  // Kept as the baseline for the passing checks, since open packs shrink with each pick while the
  // dealt packs stay as they were.
  const SimDraftState dealt = state;

  // Three rounds of fifteen picks make 45.
  for (int pick = 1; pick <= 45; ++pick) {
    const SimDraftState before = state;
    const uint32_t chosen = state.current_pack.back();
    auto outcome = sim_make_pick(state, chosen, ratings, {}, kDefaultRankWeights, catalog);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    const SimDraftState& after = outcome->state;

    EXPECT_EQ(outcome->ranked.size(), before.current_pack.size());
    EXPECT_EQ(outcome->recommended_name, outcome->ranked.front().name);
    // The rank counts from 1, so rank 1 is the recommended card at index 0.
    EXPECT_EQ(outcome->ranked.at(outcome->rank - 1).arena_id, chosen);
    EXPECT_EQ(outcome->bot_picks.size(), 7u);
    EXPECT_EQ(after.pool.size(), static_cast<std::size_t>(pick));
    if (!after.done) { EXPECT_EQ(after.current_pack, after.open_packs[0]); }

    if (pick == 1) {
      // The pick adds the chosen card again and then the next pack: 15 + 1 + 14 = 30. The list
      // therefore holds repeats and is not a set of distinct cards.
      EXPECT_EQ(after.seen.size(), 30u);
      // Pack one passes to the left: the user now holds seat 7's pack less seat 7's pick.
      SimPack seat7 = dealt.packs[0][7];
      seat7.erase(std::find(seat7.begin(), seat7.end(), after.bot_pools[7].at(0)));
      EXPECT_EQ(after.current_pack, seat7);
    }
    if (pick == 15 || pick == 30) {
      // Each pack's first pick is made from the user's own freshly dealt pack.
      EXPECT_EQ(after.pack_number, static_cast<uint32_t>(pick / 15));
      EXPECT_EQ(after.pick_number, 0u);
      EXPECT_EQ(after.current_pack, dealt.packs[pick / 15][0]);
    }
    if (pick == 31) {
      // Pack three passes to the left again.
      SimPack seat7 = dealt.packs[2][7];
      // A bot's pool grows across rounds, so index 30 is its first pick of the third round, after
      // 2 * 15 earlier ones.
      seat7.erase(std::find(seat7.begin(), seat7.end(), after.bot_pools[7].at(30)));
      EXPECT_EQ(after.current_pack, seat7);
    }
    if (pick == 16) {
      // Pack two passes to the right: seat 1's pack less seat 1's first pick of this pack.
      SimPack seat1 = dealt.packs[1][1];
      seat1.erase(std::find(seat1.begin(), seat1.end(), after.bot_pools[1].at(15)));
      EXPECT_EQ(after.current_pack, seat1);
    }
    if (pick == 45) {
      EXPECT_TRUE(after.done);
      // One past the last round index, 2, once the draft is over.
      EXPECT_EQ(after.pack_number, 3u);
      EXPECT_EQ(after.pick_number, 0u);
      EXPECT_TRUE(after.current_pack.empty());
      EXPECT_EQ(after.open_packs, std::vector<SimPack>(8));
      // No new pack follows the last pick, so only the chosen card is added.
      EXPECT_EQ(after.seen.size(), before.seen.size() + 1);
      for (std::size_t seat = 1; seat < 8; ++seat) EXPECT_EQ(after.bot_pools[seat].size(), 45u);
      // The user's cards go to pool, so seat 0's bot pool stays empty.
      EXPECT_TRUE(after.bot_pools[0].empty());
      EXPECT_EQ(after.packs, dealt.packs);
    }
    // Copied before the iteration ends, because after refers into outcome, which is destroyed
    // there.
    state = after;
  }
  const auto late = sim_make_pick(state, 87282, ratings, {}, kDefaultRankWeights, catalog);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), "simulator draft is already complete");
}

TEST(DraftSimulator, RankAndBotsFollowTheRankings) {
  const RatingMap& ratings = lci_ratings();
  const power::PowerCatalog catalog = catalog_for("LCI");
  const SimDraftState state = *sim_new_draft("LCI", "PremierDraft", 5, ratings, catalog);
  const std::vector<PackCard> ranked = sim_rank_current_pack(state, ratings, {}, kDefaultRankWeights, &catalog);
  ASSERT_EQ(ranked.size(), 15u);

  const auto third = sim_make_pick(state, ranked[2].arena_id, ratings, {}, kDefaultRankWeights, catalog);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->rank, 3u);
  EXPECT_EQ(third->recommended_name, ranked[0].name);
  EXPECT_EQ(third->ranked, ranked);

  // Each bot took its own pack's best card for its own weights; the same pick repeats it.
  const auto again = sim_make_pick(state, ranked[2].arena_id, ratings, {}, kDefaultRankWeights, catalog);
  EXPECT_EQ(again->bot_picks, third->bot_picks);
  // Comparing the JSON forms covers the whole state at once, so a repeated pick must agree in
  // every field written out.
  EXPECT_EQ(sim_state_to_value(again->state), sim_state_to_value(third->state));
  for (std::size_t seat = 1; seat < 8; ++seat) {
    RankContext context;
    context.set_code = "LCI";
    context.card_attrs = state.attrs;
    context.weights = kBotWeights[seat];
    const auto bot_ranked = rank_pack_cards(state.open_packs[seat], {}, ratings, {}, context);
    // Weights and pools are indexed by seat, but bot_picks starts at seat 1, hence seat - 1. It
    // holds names, while the pools hold card ids.
    EXPECT_EQ(third->bot_picks[seat - 1], bot_ranked.front().name) << seat;
    EXPECT_EQ(third->state.bot_pools[seat], std::vector<uint32_t>(1, bot_ranked.front().arena_id));
  }
}

// The built-in HOB catalog, its ratings one per name as the practice draft's start keeps them.
TEST(DraftSimulator, FullDraftOnTheBuiltInHobCatalog) {
  auto snapshot = catalog::builtin_catalog_snapshot("HOB", "native");
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  // Pointers into the snapshot's ratings, valid while the snapshot lives. Sorting them before the
  // names are made unique gives that step a defined order instead of the map's own.
  std::vector<const Rating*> in_order;
  for (const auto& [id, rating] : snapshot->ratings) in_order.push_back(&rating);
  sort_ratings_for_simulator(in_order);
  std::vector<Rating> ordered;
  for (const Rating* rating : in_order) ordered.push_back(*rating);
  const RatingMap ratings = unique_ratings_by_name(ordered);

  auto state = sim_new_draft("HOB", "PremierDraft", 77, ratings, snapshot->power);
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->attrs.empty());
  std::size_t seen = state->seen.size();
  for (int pick = 1; pick <= 45; ++pick) {
    auto outcome = sim_make_pick(*state, state->current_pack.front(), ratings, {}, kDefaultRankWeights, snapshot->power);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    state = std::move(outcome->state);
    // Follows the seen count through the draft: 15 at the start, 30 after one pick, 44 after two,
    // and 405 at the end.
    seen += 1 + state->current_pack.size();
    EXPECT_EQ(state->seen.size(), seen);
    // Pick 45 is left out because 45 / 15 = 3 would index past the last round.
    if (pick % 15 == 0 && pick < 45) { EXPECT_EQ(state->current_pack, state->packs[pick / 15][0]); }
  }
  EXPECT_TRUE(state->done);
  EXPECT_EQ(state->pool.size(), 45u);
  for (std::size_t seat = 1; seat < 8; ++seat) EXPECT_EQ(state->bot_pools[seat].size(), 45u);
}

TEST(DraftSimulator, StateAsJson) {
  power::PowerCatalog catalog = catalog_for("XYZ");
  catalog.raw_evidence[1000] = power::SharedJson(nlohmann::json{{"kind", "observed"}, {"n", 3}});
  // The largest 64-bit seed would be lost in a signed or floating-point number. The dump check
  // below makes sure its digits also survive as text.
  SimDraftState state =
      *sim_new_draft("XYZ", "Sealed", std::numeric_limits<uint64_t>::max(), small_set(1, 3, 11), catalog);
  // JSON has no NaN, so an unknown mana value has to be null in the value itself, not just once it
  // is dumped.
  state.attrs[5] = {std::numeric_limits<double>::quiet_NaN(), true};
  state.attrs[6] = {2.5, false};

  const nlohmann::json value = sim_state_to_value(state);
  // Counts the top-level keys, so adding or dropping a state field has to be reflected here.
  EXPECT_EQ(value.size(), 15u);
  EXPECT_EQ(value["set"], "XYZ");
  EXPECT_EQ(value["format"], "Sealed");
  EXPECT_EQ(value["seed"].get<uint64_t>(), 18446744073709551615ULL);
  EXPECT_EQ(value.dump().find("18446744073709551615") != std::string::npos, true);
  EXPECT_EQ(value["pack_number"], 0);
  EXPECT_EQ(value["done"], false);
  EXPECT_EQ(value["catalog_raw_evidence"], (nlohmann::json{{"1000", {{"kind", "observed"}, {"n", 3}}}}));
  EXPECT_EQ(value["attrs"]["5"], (nlohmann::json{{"mana_value", nullptr}, {"creature", true}}));
  EXPECT_EQ(value["attrs"]["6"], (nlohmann::json{{"mana_value", 2.5}, {"creature", false}}));
  EXPECT_EQ(value["packs"].size(), 3u);
  EXPECT_EQ(value["packs"][2].size(), 8u);
  EXPECT_EQ(value["packs"][2][7].get<std::vector<uint32_t>>(), state.packs[2][7]);
  EXPECT_EQ(value["open_packs"].size(), 8u);
  EXPECT_EQ(value["bot_pools"], nlohmann::json(std::vector<std::vector<uint32_t>>(8)));
  EXPECT_EQ(value["current_pack"].get<std::vector<uint32_t>>(), state.current_pack);
  // No pick has been made, and an empty pool must still be written as an array, not as null.
  EXPECT_TRUE(value["pool"].is_array());
  EXPECT_EQ(value["seen"].size(), 15u);
}

}  // namespace
}  // namespace quor::draft::advisor

/*
 * Runs a booster draft in which seat 0 is the user and the other seats are bots. sim_new_draft
 * deals every pack up front from a seeded generator, so the same seed and ratings give the same
 * deal. The returned SimDraftState is then handed to sim_make_pick once per pick, which ranks,
 * takes the cards, passes the packs and gives back the next state. Ranking for user and bots alike
 * goes through rank_pack_cards, with a context built from the state. Throughout a draft,
 * current_pack mirrors open_packs[0], while packs keeps the deal as it was.
 */
#include "draft/advisor/draft_simulator.h"

#include <algorithm>
#include <cmath>

#include "draft/advisor/lci_notes.h"
#include "draft/advisor/pack_ranking.h"
#include "draft/ratings/pinned_catalog.h"
#include "util/ascii_text.h"

namespace quor::draft::advisor {

// The low bit is forced on because an xorshift state of zero would stay zero for good; seed 0
// therefore starts from state 1.
Xorshift64Star::Xorshift64Star(uint64_t seed) : state_((seed * 0x9E3779B97F4A7C15ULL) | 1ULL) {}

uint64_t Xorshift64Star::next() {
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  // The product is only the output: it is not written back, so the state sequence depends on the
  // three shifts alone.
  return state_ * 0x2545F4914F6CDD1DULL;
}

// Indexed by seat, so reordering rows changes which neighbour drafts how: seat 7 feeds the user in
// packs one and three, seat 1 in pack two.
const std::array<RankWeights, kSimSeats> kBotWeights = {{
    {1.0, 1.0, 1.0, 1.0, 1.0},  // the user's seat: not used
    {1.0, 1.3, 1.0, 1.2, 0.0},
    {1.0, 1.0, 1.0, 1.0, 1.0},
    {1.0, 0.6, 1.0, 0.5, 2.0},
    {0.5, 0.0, 0.0, 0.0, 0.0},
    {1.0, 1.3, 1.0, 1.2, 0.0},
    {0.6, 0.8, 2.0, 2.0, 0.5},
    {1.0, 1.0, 1.0, 1.0, 1.0},
}};

namespace {

bool is_lci_code(std::string_view set) { return util::equals_ignoring_ascii_case(set, "LCI"); }

// The ranking context of the draft: shared by the user's and the bots' rankings of one pick.
RankContext draft_context(const SimDraftState& state, const RatingMap& ratings, const power::PowerCatalog* catalog) {
  RankContext context;
  if (catalog) context.power_ratings = ratings::catalog_rating_map(*catalog);
  context.set_code = state.set;
  context.card_attrs = state.attrs;
  context.seen_colors.reserve(state.seen.size());
  for (uint32_t id : state.seen) {
    auto rating = ratings.find(id);
    // An id without a rating still adds an empty colour, which keeps one entry per seen card.
    context.seen_colors.push_back(rating == ratings.end() ? std::string() : rating->second.color);
  }
  return context;
}

void remove_first(std::vector<uint32_t>& ids, uint32_t id) {
  auto found = std::find(ids.begin(), ids.end(), id);
  if (found != ids.end()) ids.erase(found);
}

}  // namespace

std::optional<SimDraftState> sim_new_draft(std::string_view set, std::string_view format, uint64_t seed,
                                           const RatingMap& ratings, const power::PowerCatalog& catalog) {
  std::vector<uint32_t> rares, uncommons, commons;
  for (const auto& [id, rating] : ratings) {
    if (rating.rarity == "mythic" || rating.rarity == "rare") {
      rares.push_back(id);
    } else if (rating.rarity == "uncommon") {
      uncommons.push_back(id);
    } else if (rating.rarity == "common") {
      commons.push_back(id);
    }
  }
  // These minimums match the slot counts below. With exactly 11 commons the last draw has n - j =
  // 11 - 10 = 1; a smaller pool would reach a modulo by zero.
  if (rares.empty() || uncommons.size() < 3 || commons.size() < 11) return std::nullopt;
  // Sorted so that the deal does not depend on the map's order.
  for (auto* slot_pool : {&rares, &uncommons, &commons}) std::sort(slot_pool->begin(), slot_pool->end());

  const std::pair<const std::vector<uint32_t>*, std::size_t> slots[] = {{&rares, 1}, {&uncommons, 3}, {&commons, 11}};
  Xorshift64Star random(seed);
  SimDraftState state;
  state.packs.assign(kSimPacksPerDraft, std::vector<SimPack>(kSimSeats));
  for (auto& round : state.packs) {
    for (SimPack& pack : round) {
      pack.reserve(kSimPackSize);
      for (const auto& [slot_pool, count] : slots) {
        // Each pack draws from a fresh copy of the whole pool, so a card may turn up in several
        // packs but not twice in one.
        std::vector<uint32_t> choices = *slot_pool;
        const std::size_t n = choices.size();
        for (std::size_t j = 0; j < count; ++j) {
          // A partial shuffle: positions before j are already dealt, so the swap partner comes
          // from j to n - 1. With n = 5 and j = 1 the offset is 0 to 3, reaching positions 1 to 4.
          const std::size_t offset = static_cast<std::size_t>(random.next() % (n - j));
          std::swap(choices[j], choices[j + offset]);
          pack.push_back(choices[j]);
        }
      }
    }
  }

  state.set = std::string(set);
  state.format = std::string(format);
  state.catalog_revision = catalog.catalog_revision;
  state.catalog_raw_evidence = catalog.raw_evidence;
  state.seed = seed;
  state.open_packs = state.packs[0];
  state.current_pack = state.packs[0][0];
  state.seen = state.packs[0][0];
  state.bot_pools.assign(kSimSeats, {});
  if (is_lci_code(set)) state.attrs = lci_card_attrs();
  return state;
}

std::vector<PackCard> sim_rank_current_pack(const SimDraftState& state, const RatingMap& ratings,
                                            const ratings::SupplementalRatings& supplemental,
                                            const RankWeights& weights, const power::PowerCatalog* catalog) {
  RankContext context = draft_context(state, ratings, catalog);
  context.weights = weights;
  return rank_pack_cards(state.current_pack, state.pool, ratings, supplemental, context);
}

// The state is taken by value, so a failed pick leaves the caller's copy as it was, and a
// successful one returns the advanced state inside the outcome.
Result<SimPickOutcome> sim_make_pick(SimDraftState state, uint32_t chosen, const RatingMap& ratings,
                                     const ratings::SupplementalRatings& supplemental, const RankWeights& weights,
                                     const power::PowerCatalog& catalog) {
  if (!ratings::covers_set_format(catalog, state.set, state.format) ||
      state.catalog_revision != catalog.catalog_revision) {
    return fail("simulator draft catalog identity mismatch");
  }
  if (state.done) return fail("simulator draft is already complete");
  const auto in = [](const std::vector<uint32_t>& ids, uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  // The card must be in both copies of the user's pack, since it is removed from both below.
  if (!in(state.current_pack, chosen) || state.open_packs.empty() || !in(state.open_packs[0], chosen)) {
    return fail("chosen card is not in the current pack");
  }

  // The user's ranking, for the pool and pack as they were before the pick.
  RankContext context = draft_context(state, ratings, &catalog);
  context.weights = weights;
  SimPickOutcome outcome;
  outcome.ranked = rank_pack_cards(state.current_pack, state.pool, ratings, supplemental, context);
  if (!outcome.ranked.empty()) outcome.recommended_name = outcome.ranked.front().name;
  // The rank counts from 1, and keeps its initial value if the ranking does not list the chosen
  // card.
  for (std::size_t i = 0; i < outcome.ranked.size(); ++i) {
    if (outcome.ranked[i].arena_id == chosen) {
      outcome.rank = static_cast<uint32_t>(i + 1);
      break;
    }
  }

  state.pool.push_back(chosen);
  // A picked card is recorded again here, after being recorded when its pack was shown, so seen
  // holds repeats and its colour counts once more.
  state.seen.push_back(chosen);
  remove_first(state.open_packs[0], chosen);
  remove_first(state.current_pack, chosen);

  // The bots never see colour signals; each ranks only its own pack for its own pool.
  context.seen_colors.clear();
  // The bot loop and the passing index every seat, so both lists are brought to full length first.
  state.bot_pools.resize(kSimSeats);
  state.open_packs.resize(kSimSeats);
  for (std::size_t seat = 1; seat < kSimSeats; ++seat) {
    SimPack& pack = state.open_packs[seat];
    if (pack.empty()) continue;
    context.weights = kBotWeights[seat];
    const std::vector<PackCard> ranked = rank_pack_cards(pack, state.bot_pools[seat], ratings, supplemental, context);
    if (ranked.empty()) {
      // An empty name marks a bot that could rank nothing, whereas a bot with an empty pack adds
      // no entry at all.
      outcome.bot_picks.emplace_back();
      continue;
    }
    outcome.bot_picks.push_back(ranked.front().name);
    state.bot_pools[seat].push_back(ranked.front().arena_id);
    remove_first(pack, ranked.front().arena_id);
  }

  // Pass left in packs one and three, right in pack two.
  const std::size_t shift = state.pack_number % 2 == 0 ? 1 : kSimSeats - 1;
  std::vector<SimPack> passed(kSimSeats);
  for (std::size_t seat = 0; seat < kSimSeats; ++seat) {
    // With eight seats and shift 1, seat 0 receives from (0 + 8 - 1) % 8 = 7; with shift 7 it
    // receives from seat 1. A separate vector is filled so that no pack is overwritten before it
    // moves.
    passed[seat] = std::move(state.open_packs[(seat + kSimSeats - shift) % kSimSeats]);
  }
  state.open_packs = std::move(passed);

  ++state.pick_number;
  // The dealt packs hold 1 + 3 + 11 = 15 cards, and kSimPackSize has to agree with that for a
  // round to end as the packs run out.
  if (state.pick_number == kSimPackSize) {
    state.pick_number = 0;
    ++state.pack_number;
    if (state.pack_number == kSimPacksPerDraft) {
      state.done = true;
      state.current_pack.clear();
      state.open_packs.assign(kSimSeats, {});
    } else {
      // The next round is copied from the original deal, replacing the emptied packs; the pools
      // carry over.
      state.open_packs = state.packs.at(state.pack_number);
      state.current_pack = state.open_packs[0];
    }
  } else {
    state.current_pack = state.open_packs[0];
  }
  if (!state.done) state.seen.insert(state.seen.end(), state.current_pack.begin(), state.current_pack.end());

  outcome.state = std::move(state);
  return outcome;
}

nlohmann::json sim_state_to_value(const SimDraftState& state) {
  nlohmann::json evidence = nlohmann::json::object();
  // The stored pointer is dereferenced unchecked, so every evidence entry must be non-null. Ids
  // become strings because JSON object keys must be.
  for (const auto& [id, value] : state.catalog_raw_evidence) evidence[std::to_string(id)] = *value;
  nlohmann::json attrs = nlohmann::json::object();
  for (const auto& [id, card] : state.attrs) {
    // JSON has no form for NaN or infinity, so a mana value that is not finite is written as null.
    attrs[std::to_string(id)] = {
        {"mana_value", std::isfinite(card.mana_value) ? nlohmann::json(card.mana_value) : nlohmann::json(nullptr)},
        {"creature", card.creature}};
  }
  return {
      {"set", state.set},
      {"format", state.format},
      {"catalog_revision", state.catalog_revision},
      {"catalog_raw_evidence", std::move(evidence)},
      {"seed", state.seed},
      {"pack_number", state.pack_number},
      {"pick_number", state.pick_number},
      {"pool", state.pool},
      {"current_pack", state.current_pack},
      {"packs", state.packs},
      {"open_packs", state.open_packs},
      {"bot_pools", state.bot_pools},
      {"attrs", std::move(attrs)},
      {"seen", state.seen},
      {"done", state.done},
  };
}

}  // namespace quor::draft::advisor

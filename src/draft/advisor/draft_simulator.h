#pragma once

// The practice draft: a seeded deal of 24 packs from a set's rated cards, the user's
// pick with seven bots picking after it, the passing of the packs, and the ranking of
// the pack in front of the user. The same seed and catalog always deal the same packs,
// and the same user picks then lead to the same bot picks.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "draft/advisor/pack_card.h"
#include "draft/power/power_catalog.h"
#include "draft/ratings/supplemental_loading.h"
#include "records/rating.h"
#include "util/result.h"

namespace quor::draft::advisor {

inline constexpr std::size_t kSimSeats = 8;         // seat 0 is the user
inline constexpr std::size_t kSimPacksPerDraft = 3;
inline constexpr std::size_t kSimPackSize = 15;     // 1 rare or mythic, 3 uncommons, 11 commons

using SimPack = std::vector<uint32_t>;

// One practice draft. Invariants: `current_pack` equals `open_packs[0]`; a pack holds no
// id twice; `pool` has pack_number * 15 + pick_number entries while the draft runs.
struct SimDraftState {
  std::string set;     // as the user asked for it
  std::string format;  // as the user asked for it
  std::string catalog_revision;  // every pick must be made against this revision
  std::unordered_map<uint32_t, power::SharedJson> catalog_raw_evidence;  // the catalog's, shared
  uint64_t seed = 0;
  uint32_t pack_number = 0;  // 0-2; 3 once done
  uint32_t pick_number = 0;  // 0-14; 0 once done
  std::vector<uint32_t> pool;
  SimPack current_pack;
  std::vector<std::vector<SimPack>> packs;  // as dealt: pack number, seat, slot
  std::vector<SimPack> open_packs;          // in circulation, by seat
  std::vector<std::vector<uint32_t>> bot_pools;  // by seat; entry 0 stays empty
  CardAttrsMap attrs;
  std::vector<uint32_t> seen;  // first pack, then per pick the chosen id and the next pack
  bool done = false;
};

struct SimPickOutcome {
  SimDraftState state;
  std::vector<PackCard> ranked;  // the user's pack before the pick, for the pool before it
  std::string recommended_name;  // first of `ranked`; empty when it is empty
  std::vector<std::string> bot_picks;  // per bot seat with a pack: the name taken, or empty
  uint32_t rank = 0;                   // 1-based place of the chosen card in `ranked`; 0 if absent
};

// xorshift64*: seeded with seed * 0x9E3779B97F4A7C15 | 1, so no seed gives state 0.
class Xorshift64Star {
 public:
  explicit Xorshift64Star(uint64_t seed);
  uint64_t next();

 private:
  uint64_t state_;
};

// The weights each bot seat (1-7) ranks with; row 0 is unused.
extern const std::array<RankWeights, kSimSeats> kBotWeights;

// A new draft dealt from `ratings` by rarity ("mythic" and "rare", "uncommon", "common",
// exactly). None when there is no rare or mythic, fewer than 3 uncommons or fewer than 11
// commons. LCI (any ASCII case) takes the built-in LCI card attributes.
std::optional<SimDraftState> sim_new_draft(std::string_view set, std::string_view format, uint64_t seed,
                                           const RatingMap& ratings, const power::PowerCatalog& catalog);

// The user's pick of `chosen`, then the bots' picks and the pass. Errors, with nothing
// changed: "simulator draft catalog identity mismatch", "simulator draft is already
// complete", "chosen card is not in the current pack".
Result<SimPickOutcome> sim_make_pick(SimDraftState state, uint32_t chosen, const RatingMap& ratings,
                                     const ratings::SupplementalRatings& supplemental, const RankWeights& weights,
                                     const power::PowerCatalog& catalog);

// The user's current pack ranked for the user's pool; `catalog` may be null.
std::vector<PackCard> sim_rank_current_pack(const SimDraftState& state, const RatingMap& ratings,
                                            const ratings::SupplementalRatings& supplemental,
                                            const RankWeights& weights, const power::PowerCatalog* catalog);

// The state as a JSON object with one key per field.
nlohmann::json sim_state_to_value(const SimDraftState& state);

}  // namespace quor::draft::advisor

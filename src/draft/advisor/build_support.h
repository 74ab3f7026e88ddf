#pragma once

// Small routines that the pack recommendations, the deck-build evaluation and the
// practice draft lean on. None keeps state or fails: a missing rating, fact, power entry
// or map entry is skipped or defaulted as each says. Lists collected from a map follow
// the map's order unless said otherwise; callers that need an order sort.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cards/card_review_fact.h"
#include "draft/advisor/build_records.h"
#include "draft/advisor/draft_view.h"
#include "draft/advisor/pack_card.h"
#include "records/rating.h"

namespace quor::draft::advisor {

// ---- Build options and lands ----------------------------------------------------------

// The first `count` candidates (fewer when fewer exist) as build options: their land
// counts, the given confidence on each; the build score is not carried.
std::vector<BuildOption> build_options_from_candidates(std::span<const BuildCandidate> candidates, std::size_t count,
                                                       uint8_t confidence);
// The same, moving the candidates' cards and texts instead of copying them.
std::vector<BuildOption> build_options_from_candidates(std::vector<BuildCandidate>&& candidates, std::size_t count,
                                                       uint8_t confidence);

// One line per letter, in letter order: W "Plains", U "Island", B "Swamp", R "Mountain",
// G "Forest", anything else "Plains", with the count at the same place (a missing count
// is 0; extra counts are ignored).
std::vector<BasicLand> basic_land_lines(std::string_view letters, std::span<const uint32_t> counts);

// Per letter: the map's value, or 1 for a letter it lacks.
std::vector<uint32_t> color_demand_weights(std::string_view letters, const std::unordered_map<char, uint32_t>& demand);

// Per letter: the land copies among `cards` that produce it (land_mana_colors).
std::vector<uint32_t> color_land_sources(std::string_view letters, std::span<const BuildCard> cards,
                                         const cards::ReviewFactMap& facts);
// The same with the colours each card adds known: `adds[i]` for `cards[i]`.
std::vector<uint32_t> color_land_sources(std::string_view letters, std::span<const BuildCard> cards,
                                         std::span<const cards::ColorSet> adds);

// ---- The pool -------------------------------------------------------------------------

// The upper-case W, U, B, R and G of every card's colours, card after card, repeats kept.
std::string pool_color_letters(const PoolCards& pool);

// Copies whose role tags (combat tricks allowed) hold "ramp / fixing".
uint32_t pool_fixing_count(const PoolCards& pool, const cards::ReviewFactMap& facts);

// The nonland cards with copies left after `used`, each holding only those copies.
std::vector<BuildCard> unused_copies(const PoolCards& pool, const std::unordered_map<uint32_t, uint32_t>& used);

// Copies of the nonland cards whose colours fit inside `letters`.
std::vector<BuildCard> playables_within_colors(const PoolCards& pool, std::string_view letters);

// Copies of the nonbasic lands that produce more than one of `letters`.
std::vector<BuildCard> fitting_nonbasic_lands(const PoolCards& pool, std::string_view letters,
                                              const cards::ReviewFactMap& facts);

// ---- Signals --------------------------------------------------------------------------

// One colour's open-lane evidence: the summed evidence and the above-rate cards behind it.
struct LaneEvidenceEntry {
  double evidence = 0.0;
  char color = 0;
  uint32_t count = 0;

  bool operator==(const LaneEvidenceEntry&) const = default;
};

std::vector<LaneEvidenceEntry> lane_evidence_entries(const std::map<char, std::pair<double, uint32_t>>& evidence);

// The first two entries (strongest first) as signals: "Open-lane evidence" from 2.0 up,
// else "Possible signal", noted "{n} above-rate {letter} card(s) seen late in pack 1.".
std::vector<DraftSignal> open_lane_evidence_text(std::span<const LaneEvidenceEntry> entries);

// A synergy tag and the drafted cards that carry it.
struct SynergyTagCount {
  std::string tag;
  uint32_t count = 0;

  bool operator==(const SynergyTagCount&) const = default;
};

// The tags carried by more than one drafted card.
std::vector<SynergyTagCount> shared_synergy_tags(const std::unordered_map<std::string, uint32_t>& counts);

// ---- Collected lists ------------------------------------------------------------------

// The pool, the current pack, then every pack seen, pack after pack; each card once, where
// it first comes (a card is rated alike wherever it comes, and a late pick of a draft
// repeats most of its cards: rating each copy would cost the draft quadratically).
std::vector<uint32_t> draft_card_ids_with_pack(std::span<const uint32_t> pool, std::span<const uint32_t> pack,
                                               std::span<const SeenPack> seen_packs);
// The pool, then every pack seen.
std::vector<uint32_t> draft_card_ids(std::span<const uint32_t> pool, std::span<const SeenPack> seen_packs);
// Every pack seen, pack after pack.
std::vector<uint32_t> seen_card_ids(std::span<const SeenPack> seen_packs);
// The rating colour text of every seen card that has a rating.
std::vector<std::string> seen_card_colors(std::span<const SeenPack> seen_packs, const RatingMap& ratings);

// The source label of every pack card with a power rating, in pack order, "{} (proxy)"
// when the evidence is both observed and a proxy.
std::vector<std::string> pack_source_labels(std::span<const uint32_t> pack, const PowerRatings& power);

// A rating source's label and whether it is a proxy.
struct SourceObservation {
  std::string label;
  bool proxy = false;

  bool operator==(const SourceObservation&) const = default;
};

// The label and proxy flag of every per-card source entry.
std::vector<SourceObservation> source_observations(const power::RatingSourceEntries& entries);

// The ids, in order and with repeats, that the catalog's power map lacks.
std::vector<uint32_t> ids_missing_from_catalog(std::span<const uint32_t> ids,
                                               const std::unordered_map<uint32_t, double>& power);

// ---- Practice draft tables ------------------------------------------------------------

// One rating per exact card name (bytes compared, case kept): the first met, walking the
// ratings in the given order (ascending Arena id for the practice draft).
RatingMap unique_ratings_by_name(std::span<const Rating> ratings_in_order);

// Power and evidence joined per id of the power map. An id without a note gets empty
// texts and both flags false.
PowerRatings join_power_with_evidence(const std::unordered_map<uint32_t, double>& power,
                                      const std::unordered_map<uint32_t, RatingSourceNote>& evidence);

}  // namespace quor::draft::advisor

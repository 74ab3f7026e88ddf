#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cards/card_facts.h"
#include "draft/power/methodology.h"
#include "draft/power/power_catalog.h"
#include "draft/power/v2_bundle.h"
#include "util/result.h"

namespace quor::draft::power {

// The win-rate points scale of the rating sources: a card's 17Lands win rate shrunk towards
// its snapshot's mean, as points around kWinRatePointsMean (the mean itself). An entry is
// on it when its `scale` says so, whatever its source is called.
inline constexpr double kWinRatePointsMean = 52.0;
bool on_win_rate_points(const RatingSourceEntry& entry);

// The one mapping from the win-rate points scale onto the 1-55 power that the pages show
// and tier (not clamped): 13.5 points below the mean is 1 and 6.5 above it 55, so a set's
// cards fall into the tiers about as into their percentile grades (fringe below the 38th
// percentile, elite in about the top tenth).
double power_of_win_rate_points(double points);

// The power a card with rating-source entry `entry` shows wherever its power is shown (pack,
// deck builds, summaries), held to 1-55: the mapping of its points when the entry is on the
// win-rate points scale, else its base score, which is already on the power scale (a card
// ranked below a scale's weakest card shows its bottom).
double shown_power(const RatingSourceEntry& entry);

// shown_power of every entry of `entries`, by card.
std::unordered_map<uint32_t, double> shown_powers(const RatingSourceEntries& entries);

// The raw evidence objects power_ratings_for_set makes for cards that the built-in data of
// their set does not know, each kept with the rating-source entry it was made from (or
// none) and made again when that differs, so a draft that asks for the same cards on
// every pick builds each object once. Its owner's lock guards it; the owner clears it
// when a new draft starts.
class UnratedEvidenceMemo {
 public:
  static constexpr std::size_t kMaxCards = 50'000;  // more starts the memo afresh

  // The kept object for the card, or the one `make` makes, kept.
  template <class Make>
  SharedJson evidence(uint32_t arena_id, const RatingSourceEntry* observation, bool rated, const Make& make) {
    if (auto found = kept_.find(arena_id); found != kept_.end() && found->second.matches(observation, rated)) {
      return found->second.evidence;
    }
    if (kept_.size() >= kMaxCards) kept_.clear();
    Kept& kept = kept_[arena_id];
    kept = Kept{observation != nullptr ? std::optional(*observation) : std::nullopt, rated, make()};
    return kept.evidence;
  }
  void clear() { kept_.clear(); }

 private:
  struct Kept {
    std::optional<RatingSourceEntry> observation;
    bool rated = false;
    SharedJson evidence;
    bool matches(const RatingSourceEntry* other, bool other_rated) const {
      return rated == other_rated && observation.has_value() == (other != nullptr) && (!observation || *observation == *other);
    }
  };
  std::unordered_map<uint32_t, Kept> kept_;
};

// The catalog power_ratings_for_set last made for a draft, kept with what it was made of
// and handed out again while a request names the same cards with the same observations:
// a draft's later picks show the cards it has seen already, and making their catalog again
// (its revision a digest over every card) on every pick costs the draft quadratically.
// Cards added to the same ones are made alone and joined to it (each card's entry rests on
// its own data and observation only) and its revision worked out anew. Its owner's lock
// guards it; the owner clears it when a new draft starts.
class PowerCatalogMemo {
 public:
  // power_ratings_for_set of the cards of `arena_ids` in ascending order, each once,
  // whatever order they come in: the kept catalog when the set, the format, the cards and
  // each card's observation are those it was made of, that catalog joined by the cards
  // added when only cards were added, else a new one; kept (an error is not). `evidence`
  // as for power_ratings_for_set.
  Result<std::shared_ptr<const PowerCatalog>> get(std::string_view set, std::string_view format,
                                                  std::span<const uint32_t> arena_ids,
                                                  const RatingSourceEntries& observations,
                                                  UnratedEvidenceMemo* evidence = nullptr);
  void clear();

  uint64_t made = 0;      // catalogs made anew
  uint64_t extended = 0;  // kept catalogs joined by cards added

 private:
  // The cards of `ids` that the kept catalog lacks; none when it holds a card that `ids`
  // lacks or one whose observation changed.
  std::optional<std::vector<uint32_t>> cards_added(const std::vector<uint32_t>& ids,
                                                   const RatingSourceEntries& observations) const;
  // Keeps `ids` (ascending) with their observations: those of the cards kept already are
  // taken over (the caller has found them unchanged or cleared them), the others copied.
  void keep_observations(std::vector<uint32_t> ids, const RatingSourceEntries& observations);

  std::string set_;
  std::string format_;
  std::vector<uint32_t> ids_;                                // ascending, each once
  std::vector<std::optional<RatingSourceEntry>> observed_;  // each card's observation, beside ids_
  std::shared_ptr<PowerCatalog> catalog_;                   // changed in place only while nothing else holds it
};

// A complete power catalog for `arena_ids` from the data built into the program: the
// reviewed V2 bundle of HOB or FRA, else the scored static facts of LCI, else, for a set
// without either, each card's rating-source entry when it is on the win-rate points scale
// and a neutral prior otherwise. `observations` (the cards' rating-source entries, may be
// empty) are recorded beside the facts-based evidence; a set with facts never takes their
// numbers, so that no catalog mixes the two scales. Errors: the methodology failing to load,
// a built-in bundle that cannot be read or does not match, invalid facts of a requested card.
// `memo` (none: every object made anew) keeps the evidence of the cards without facts.
Result<PowerCatalog> power_ratings_for_set(std::string_view set, std::string_view format,
                                           std::span<const uint32_t> arena_ids,
                                           const RatingSourceEntries& observations,
                                           UnratedEvidenceMemo* memo = nullptr);

// True of the note of a card that power_ratings_for_set could not rate from the set's own
// data (no bundle card, no facts, no rating-source entry): it holds the neutral prior, as
// its `basis` says.
bool is_neutral_prior(const RatingSourceNote& note);

// Every Arena id listed by the facts of `bundle`, mapped to those facts; a later card
// listing the same id wins. The pointers refer into `bundle`.
std::unordered_map<uint32_t, const cards::CardFacts*> map_card_facts_by_arena_id(const cards::FactsBundle& bundle);

namespace detail {
// The two bundle paths of power_ratings_for_set for a given bundle (the function itself
// picks the built-in one by set code); exposed for tests.
Result<PowerCatalog> v2_power_ratings(const Result<V2Bundle>& bundle, std::string_view set,
                                      std::span<const uint32_t> arena_ids, const Methodology& methodology);
Result<PowerCatalog> lci_facts_power_ratings(const Result<cards::FactsBundle>& bundle, std::string_view set,
                                             std::string_view format, std::span<const uint32_t> arena_ids,
                                             const RatingSourceEntries& observations, const Methodology& methodology);
}  // namespace detail

}  // namespace quor::draft::power

#pragma once

// What the facts path of power_ratings_for_set makes of one card's static facts, and the
// built-in LCI facts made so once per process.
//
// Scoring and writing out the evidence of a whole set is most of the work of a catalog
// request, yet for the built-in facts it depends on nothing that a request changes: the
// facts are kept for the life of the process and the methodology is a constant compiled
// into the program. So the built-in LCI cards are scored once, and each request shares
// the evidence made then; only a card that the request observes gets evidence of its own.
// A request whose methodology differs from the one the cards were scored under scores its
// cards itself.

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cards/card_facts.h"
#include "draft/power/methodology.h"
#include "draft/power/power_catalog.h"
#include "util/result.h"

namespace quor::draft::power::detail {

// One card as the facts path sees it: whether its facts are valid and, when they are, its
// entry and its raw evidence as a request without an observation of the card has it (the
// "observation" member null).
struct ScoredFactsCard {
  Status valid;
  RatingSourceEntry entry;
  SharedJson evidence;
};

// Validates `facts` and, when they are valid, scores them under `methodology`.
ScoredFactsCard score_facts_card(const cards::CardFacts& facts, const Methodology& methodology);

// The "observation" member of a card's raw evidence: the observing entry's source, proxy
// and observed flags.
nlohmann::json observation_value(const RatingSourceEntry& observation);

// `evidence` with its "observation" member set to `observation`'s.
SharedJson evidence_with_observation(const SharedJson& evidence, const RatingSourceEntry& observation);

// Every card of one facts bundle scored under one methodology, found by Arena id (a later
// card listing the same id wins). Refers to the bundle, which must outlive it.
class ScoredFacts {
 public:
  ScoredFacts(const cards::FactsBundle& bundle, const Methodology& methodology);

  // True when these are the cards of `bundle` itself scored under `methodology`.
  bool holds(const cards::FactsBundle& bundle, const Methodology& methodology) const {
    return &bundle == bundle_ && methodology == methodology_;
  }

  // The card that `arena_id` names, or nullptr when no facts list it.
  const ScoredFactsCard* find(uint32_t arena_id) const;

  // The evidence of `card` (one of these cards) as a request that observes the card as
  // `observation` has it. The last one made for each card is kept and shared while the
  // card's observation stays the same, as it does from one pick of a draft to the next.
  SharedJson evidence_observed_as(const ScoredFactsCard& card, const RatingSourceEntry& observation) const;

 private:
  struct ObservedEvidence {
    std::string source;
    bool proxy = false;
    bool observed = false;
    SharedJson evidence;
  };

  const cards::FactsBundle* bundle_;
  Methodology methodology_;
  std::vector<ScoredFactsCard> cards_;  // in bundle order
  std::unordered_map<uint32_t, std::size_t> card_by_id_;
  mutable std::mutex observed_mutex_;
  mutable std::vector<std::optional<ObservedEvidence>> observed_;  // by card index, under observed_mutex_
};

// The built-in LCI facts scored under the built-in methodology: made on first use and kept
// for the life of the process (safe against concurrent first use); nullptr when either
// cannot be loaded.
const ScoredFacts* builtin_lci_scored_facts();

}  // namespace quor::draft::power::detail

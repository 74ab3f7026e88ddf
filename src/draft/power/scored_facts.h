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
#include <nlohmann/json.hpp>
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

 private:
  const cards::FactsBundle* bundle_;
  Methodology methodology_;
  std::vector<ScoredFactsCard> cards_;  // in bundle order
  std::unordered_map<uint32_t, std::size_t> card_by_id_;
};

// The built-in LCI facts scored under the built-in methodology: made on first use and kept
// for the life of the process (safe against concurrent first use); nullptr when either
// cannot be loaded.
const ScoredFacts* builtin_lci_scored_facts();

}  // namespace quor::draft::power::detail

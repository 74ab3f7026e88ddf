#pragma once

// The two orders of the deck-build evaluation. Both are stable: elements that compare
// equal keep the order in which they were produced, whatever the list's length. A value
// that is not a number sorts after every number; two of them compare on the next key.

#include <span>

#include "draft/advisor/build_records.h"

namespace quor::draft::advisor {

// Build score, highest first; then the spells castable in the build's colours, most
// first; then fewer colours first.
void sort_build_candidates(std::span<BuildCandidate> candidates);
// That order as a comparison, for a caller that sorts candidates with what they carry.
bool build_candidate_before(const BuildCandidate& a, const BuildCandidate& b);

// Score, highest first; then name in ascending byte order.
void sort_cut_cards(std::span<BuildCard> cards);
// That order as a comparison, for a caller that sorts cards before it copies them.
bool cut_card_before(const BuildCard& a, const BuildCard& b);

}  // namespace quor::draft::advisor

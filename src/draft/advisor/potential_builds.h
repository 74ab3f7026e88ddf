#pragma once

// Provisional build lanes during a draft: what the best builds of the pool so far still
// lack, and why extra copies of a card were kept or cut. The entry points for one option
// (`potential_build_from_option`, `duplicate_copy_explanations`) are in build_records.h.

#include <span>
#include <vector>

#include "cards/card_review_fact.h"
#include "draft/advisor/build_records.h"

namespace quor::draft::advisor {

// One potential build for each of the first two options (fewer when fewer exist), in order.
std::vector<PotentialBuild> potential_builds_from_options(std::span<const BuildOption> options,
                                                         const cards::ReviewFactMap& facts, const PoolCards& pool);

}  // namespace quor::draft::advisor

#pragma once

#include "cards/card_facts.h"
#include "draft/power/methodology.h"
#include "draft/power/power_assessment.h"

namespace quor::draft::power {

// Quor Power: a 1-55 score, a grade and explained components computed from a card's
// static facts under `methodology`. Never fails: missing facts give neutral points and
// a limitation; an invalid methodology gives a fixed conservative neutral result.
PowerAssessment score_intrinsic_power(const cards::CardFacts& facts, const Methodology& methodology);

}  // namespace quor::draft::power

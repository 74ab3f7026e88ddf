#pragma once

#include "cards/card_facts.h"
#include "util/result.h"

namespace quor::draft::power {

// Whether one card's facts are complete enough to be scored; the first failing check's
// message. Checks form only: the facts hash is never recomputed.
Status validate_card_facts(const cards::CardFacts& facts);

// The per-face step of validate_card_facts: a face needs a name.
Status validate_card_face(const cards::CardFaceFacts& face);

}  // namespace quor::draft::power

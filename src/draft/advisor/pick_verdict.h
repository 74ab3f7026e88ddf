#pragma once

// The words and small bonuses on a ranked pack (highest score first): the verdict on the
// top pick, each card's role line, and the synergy tiebreakers from the drafted pool.
// None of them touches `fit_delta`; callers set it again and re-sort afterwards.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "cards/card_review_fact.h"
#include "cards/card_row_memo.h"
#include "draft/advisor/draft_view.h"
#include "records/rating.h"

namespace quor::draft::advisor {

// Label and sentence comparing the first two cards; `lane` is the pool's lane text.
PickVerdict pick_verdict_text(const std::vector<PackCard>& cards, std::string_view lane);

// Adds each card's role tags (from its review fact) to its mechanics, a "card function"
// reason and a "Function" sentence at the end of its review.
void annotate_card_roles(std::vector<PackCard>& cards, const cards::ReviewFactMap& facts);

// Counts the synergy tags of the drafted cards (names from the card cache, else the
// ratings); each pack card carrying a counted tag gains 0.3 per drafted match (at most
// 1.0 per tag) with a reason and a review sentence, and the cards are re-sorted when one
// gained. Returns the note on the pool's strongest synergy, empty when there is none.
// Tags of equal count keep the order in which the pool first showed them. `rows`, when
// given, is the memo of the card cache to read through.
std::string apply_synergy_tiebreakers(SQLite::Database& cards_db, std::vector<PackCard>& cards,
                                      const std::vector<uint32_t>& pool, const RatingMap& ratings,
                                      const cards::ReviewFactMap& facts, cards::CardRowMemo* rows = nullptr);

}  // namespace quor::draft::advisor

#pragma once

// The advice a draft view carries beside the ranking: the pool's curve with its note, the
// rating sources behind the view, the live lane-fit bonus for pack cards that fill what
// the leading potential builds miss, and the colour signals of pack one.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "cards/card_review_fact.h"
#include "cards/card_row_memo.h"
#include "draft/advisor/draft_view.h"
#include "draft/power/power_catalog.h"
#include "records/rating.h"

namespace quor::draft::advisor {

struct PoolCurve {
  std::array<uint32_t, 6> counts{};  // mana value 0, 1, 2, 3, 4, 5+; lands not counted
  std::string note;

  bool operator==(const PoolCurve&) const = default;
};

// The pool's curve (repeats count again) and its feedback sentence. Mana values come
// from the card cache (read through `rows` when given), else the card's review fact, else 0.
PoolCurve pool_curve(const std::vector<uint32_t>& pool, SQLite::Database& cards_db, const RatingMap& ratings,
                     const cards::ReviewFactMap& facts, cards::CardRowMemo* rows = nullptr);

// The names of the sources behind a view: the pack's catalog sources (sorted, each
// once), the observations of the rating entries with observed results (sorted, each
// once), a note when some pack cards but not all rest on a provisional prior, then the
// cards' consensus sources.
std::vector<std::string> rating_source_list(const std::vector<uint32_t>& pack,
                                            const power::RatingSourceEntries& catalog_ratings,
                                            const power::RatingSourceEntries& source_entries,
                                            const std::vector<PackCard>& cards);

// Raises the score of each card that fills a gap of the first two potential builds
// (weights 1.0 and 0.5, at most 1.0 in all) and adds its "Live lane fit" line to the
// reasons and the review. Leaves `fit_delta` and the order alone.
void apply_lane_gap_fills(std::vector<PackCard>& cards, const std::vector<PotentialBuild>& builds,
                          const cards::ReviewFactMap& facts);

// Whether a seen pack says anything of what the other drafters leave: only a pack from
// the fourth pick of its round on does (the first picks of a round show what was opened,
// not what was passed). Both the view's signals and the score's colour signal read only
// such packs, so no card is said to be in an open colour before the view can show one.
bool pack_carries_signal(const SeenPack& pack);

// The colours of the rated cards of the seen packs that carry a signal, basic lands
// aside, in order: what the score's colour signal table is built from.
std::vector<std::string> signal_seen_colors(const std::vector<SeenPack>& seen_packs, const RatingMap& ratings);

// One or two colour signals from above-rate cards (basic lands aside) still in pack one
// from its fourth pick on; the placeholder signal when there is none. Equal strengths come in letter order
// (B, G, R, U, W).
std::vector<DraftSignal> pack_one_signals(const std::vector<SeenPack>& seen_packs, const RatingMap& ratings);

}  // namespace quor::draft::advisor

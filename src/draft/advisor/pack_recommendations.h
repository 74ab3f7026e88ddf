#pragma once

// The live draft advisor's entry point: one draft event of the log in, the draft state
// kept in step, and for a pack (or a pick of the stored view's pack) the draft view.

#include <optional>

#include "draft/advisor/advisor_context.h"
#include "draft/advisor/draft_view.h"
#include "log/draft_line.h"

namespace quor::draft::advisor {

// Called with the Engine lock held for the whole call.
// - Join: another event name resets the draft (pool, packs seen, stored view, summary,
//   pin); the name is taken either way. No view.
// - Pick: the name is taken; the ids join the pool; a pick of the stored view's pack
//   marks that view (last pick, pack pending) and returns a copy of it.
// - Pack: clears the summary, renews the catalog pin when the set changes or a new
//   draft begins, records the pack once and returns its ranked view; none when no power
//   catalog can be had (the pack is then not recorded).
// - Request: nothing.
std::optional<DraftView> build_pack_recommendations(AdvisorContext& context, const log::DraftLogEvent& event);

}  // namespace quor::draft::advisor

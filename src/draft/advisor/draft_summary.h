#pragma once

// The summary of a finished draft: the proposed deck of the pool with its basic lands
// and cuts, the alternative builds, and the power catalog's evidence behind them.

#include <optional>

#include "draft/advisor/advisor_context.h"

namespace quor::draft::advisor {

// None for an empty pool or when no power catalog can be had for the draft's set and
// format. Called with the Engine lock held.
std::optional<DraftSummary> build_draft_summary(AdvisorContext& context);

}  // namespace quor::draft::advisor

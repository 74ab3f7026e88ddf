// Stands in for the draft summary until it lands: an empty summary of a non-empty pool.
#include "draft/advisor/draft_summary.h"
#include "draft/advisor/build_records.h"

namespace quor::draft::advisor {

std::optional<DraftSummary> build_draft_summary(AdvisorContext& context) {
  if (context.pool.empty()) return std::nullopt;
  DraftSummary summary;
  summary.pool_size = context.pool.size();
  return summary;
}

}  // namespace quor::draft::advisor

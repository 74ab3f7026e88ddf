// The practice draft's commands until the simulator's own command bodies land: the
// view and the start and pick answer that practice drafts are not available; the
// reset clears what a practice draft would have left.
#include "app/advisor_api.h"

namespace quor::app {

namespace {
constexpr const char* kUnavailable = "Practice drafts are not available in this build yet.";
}

Result<nlohmann::json> practice_draft_view(const draft::advisor::SimDraftState&, const RatingMap&,
                                           const draft::power::PowerCatalog&, const draft::catalog::CatalogSnapshot*) {
  return fail(kUnavailable);
}

Result<std::string> practice_start(PracticeLoan&, const PracticeEmit&, std::string_view, std::string_view, uint64_t) {
  return fail(kUnavailable);
}

Result<std::string> practice_pick(PracticeLoan& loan, const PracticeEmit&, uint32_t) {
  if (!loan.sim) return fail("No draft in progress.");
  return fail(kUnavailable);
}

void practice_reset(PracticeLoan& loan, const PracticeEmit& emit) {
  loan.sim.reset();
  loan.catalogs.sim.reset();
  emit("activity-update", "\"idle\"");
}

}  // namespace quor::app

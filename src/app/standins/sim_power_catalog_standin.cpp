// Stands in for the practice draft's catalog until it lands: none can be had.
#include "draft/advisor/catalog_pinning.h"

namespace quor::draft::advisor {

Result<power::PowerCatalog> pinned_sim_power_catalog(const PinnedCatalogs&, const SimDraftState&) {
  return fail("the practice draft's catalog is not available in this build yet");
}

}  // namespace quor::draft::advisor

#include "draft/advisor/advisor_context.h"

namespace quor::draft::advisor {

ratings::RatingEngine rating_engine_of(AdvisorContext& context) {
  std::optional<ratings::PinnedCatalogView> pinned;
  if (context.catalogs.draft) {
    pinned.emplace(ratings::PinnedCatalogView{.power = context.catalogs.draft->power,
                                              .ratings = context.catalogs.draft->ratings});
  }
  return ratings::RatingEngine{.ratings_cache = context.ratings_cache,
                               .cards = context.cards,
                               .seventeen_lands = context.seventeen_lands,
                               .pinned_draft = pinned,
                               .priors = context.priors,
                               .views = context.rating_views};
}

}  // namespace quor::draft::advisor

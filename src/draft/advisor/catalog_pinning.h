#pragma once

// Which power catalog a draft is scored against, and the words that say where it came
// from. The pins themselves are stored by the pack recommendations (live draft) and the
// practice start; these functions only read them and never change the Engine.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "draft/advisor/advisor_context.h"
#include "draft/catalog/catalog_snapshot.h"
#include "draft/power/power_catalog.h"
#include "records/rating.h"
#include "util/result.h"

namespace quor::draft::advisor {

struct SimDraftState;  // the practice draft's state

// Where a view's catalog came from. A view carries the fields as `source_revision`,
// `catalog_source`, `catalog_status`, `catalog_freshness` and `catalog_offline`.
struct CatalogStatusFields {
  std::string source_revision;
  std::string source;
  std::string status;
  std::string freshness;
  bool offline = true;

  bool operator==(const CatalogStatusFields&) const = default;
};

// The live draft's power catalog: the pinned snapshot's, when it covers the set and
// format, completed for the ids it lacks from the built-in sources (a failure there
// fails the call); for a set the signed catalog knows (its status or the built-in
// manifest, codes compared exactly) without a covering pin, the error "no compatible
// signed catalog snapshot for {set}/{format}"; otherwise the built-in power ratings of
// all the ids with the rating entries, success or error: the cards in ascending order,
// each once, and the catalog kept by `context.power_catalogs` while the cards and their
// entries stay the same.
Result<std::shared_ptr<const power::PowerCatalog>> resolve_power_catalog(const AdvisorContext& context, std::string_view set,
                                                  std::string_view format, std::span<const uint32_t> ids,
                                                  const power::RatingSourceEntries& rating_entries);

// A practice draft's power catalog, without a copy of a whole catalog: the pinned
// snapshot's own, lent (valid while that pin stays, which the lock that guards the pins
// ensures), or one rebuilt from the draft state's evidence, held, sharing that evidence.
// Called for every overlay snapshot, so it stays a pointer or a small rebuild.
class SimPowerCatalog {
 public:
  static SimPowerCatalog lent(const power::PowerCatalog& pinned);
  static SimPowerCatalog held(power::PowerCatalog rebuilt);

  const power::PowerCatalog& get() const;
  const power::PowerCatalog* operator->() const { return &get(); }

 private:
  explicit SimPowerCatalog(std::variant<const power::PowerCatalog*, power::PowerCatalog> catalog)
      : catalog_(std::move(catalog)) {}
  std::variant<const power::PowerCatalog*, power::PowerCatalog> catalog_;
};

// The practice draft's power catalog: the pinned practice snapshot's while it covers the
// draft and carries its revision ("simulator snapshot revision mismatch" otherwise),
// else rebuilt from the evidence the draft state carries and checked against its
// revision.
Result<SimPowerCatalog> pinned_sim_power_catalog(const PinnedCatalogs& catalogs, const SimDraftState& state);

// The practice draft's rating table: one rating per card name, the lowest Arena id's.
RatingMap sim_catalog_ratings(const catalog::CatalogSnapshot& snapshot);

// The status words of a pinned snapshot, or of none.
CatalogStatusFields catalog_status_fields(const std::optional<catalog::CatalogSnapshot>& snapshot);

// The 17Lands source label of a practice view: the archive's own label for LCI
// PremierDraft, else "17Lands".
std::string rating_source_label(std::string_view set, std::string_view format);

}  // namespace quor::draft::advisor

#include "draft/ratings/pinned_catalog.h"

#include "util/ascii_text.h"

namespace quor::draft::ratings {

bool covers_set_format(const power::PowerCatalog& catalog, std::string_view set, std::string_view format) {
  if (!util::equals_ignoring_ascii_case(set, catalog.set)) return false;
  if (util::equals_ignoring_ascii_case(format, catalog.format)) return true;
  if (catalog.format != "Limited") return false;
  const std::string lowered = util::to_lower_ascii(format);
  return lowered.find("draft") != std::string::npos || lowered.find("sealed") != std::string::npos;
}

power::RatingSourceEntries catalog_rating_map(const power::PowerCatalog& catalog) {
  power::RatingSourceEntries entries;
  entries.reserve(catalog.intrinsic.size());
  for (const auto& [id, score] : catalog.intrinsic) {
    if (auto note = catalog.evidence.find(id); note != catalog.evidence.end()) {
      entries.emplace(id, power::entry_of(note->second, score));
    } else {
      entries.emplace(id, power::RatingSourceEntry{"Quor Power catalog " + catalog.catalog_revision, "", score, false,
                                                   false});
    }
  }
  return entries;
}

}  // namespace quor::draft::ratings

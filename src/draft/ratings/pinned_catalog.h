#pragma once

// What the rating view reads of a power catalog pinned for a draft.

#include <string_view>

#include "draft/power/power_catalog.h"

namespace quor::draft::ratings {

// True when the catalog serves the set (ASCII case ignored) and the format: the same
// format ignoring ASCII case, or a "Limited" catalog for any draft or sealed format.
bool covers_set_format(const power::PowerCatalog& catalog, std::string_view set, std::string_view format);

// One entry per card of the catalog: its Power score, with its evidence note's source,
// grade and flags, or the catalog's own label when the card has no note.
power::RatingSourceEntries catalog_rating_map(const power::PowerCatalog& catalog);

}  // namespace quor::draft::ratings

#pragma once

// The metadata payload of a catalog set: per Arena id the card's images, keywords, mana
// cost and value, type line and rules text. Checked whole; only the two attributes the
// advisor needs are kept here (the text itself travels in the snapshot).

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "draft/catalog/catalog_manifest.h"
#include "records/rating.h"
#include "util/result.h"

namespace quor::draft::catalog {

using CardAttrsMap = std::unordered_map<std::uint32_t, CardAttrs>;

// Reads and checks a metadata payload against its entry, platform and the ratings of the
// set's power payload (the roster it must cover). The first failure is the result.
Result<CardAttrsMap> parse_metadata_payload(const CatalogSet& entry, std::string_view platform,
                                            std::string_view payload, const RatingMap& ratings);

// A non-empty mana cost made of braced symbols of digits and "WUBRGCX/PHY".
Status check_mana_cost(std::string_view mana_cost);

// The card's mana value: the given value, else the sum of its cost's symbols before any
// "//" (numbers count their value, X counts 0, other symbols 1), else none.
std::optional<double> metadata_mana_value(std::optional<double> mana_value, std::optional<std::string_view> mana_cost);

}  // namespace quor::draft::catalog

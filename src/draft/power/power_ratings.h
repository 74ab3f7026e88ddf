#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>

#include "cards/card_facts.h"
#include "draft/power/power_catalog.h"
#include "util/result.h"

namespace quor::draft::power {

// A complete power catalog for `arena_ids` from the data built into the program: the
// reviewed V2 bundle of HOB or FRA, else the scored static facts of LCI, else a neutral
// prior for every card. `observations` (the cards' rating-source entries, may be empty)
// are recorded beside the facts-based evidence. Errors: the methodology failing to load,
// a built-in bundle that cannot be read or does not match, invalid facts of a requested card.
Result<PowerCatalog> power_ratings_for_set(std::string_view set, std::string_view format,
                                           std::span<const uint32_t> arena_ids,
                                           const RatingSourceEntries& observations);

// Every Arena id listed by the facts of `bundle`, mapped to those facts; a later card
// listing the same id wins. The pointers refer into `bundle`.
std::unordered_map<uint32_t, const cards::CardFacts*> map_card_facts_by_arena_id(const cards::FactsBundle& bundle);

}  // namespace quor::draft::power

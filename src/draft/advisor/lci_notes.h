#pragma once

// Notes on LCI cards whose rules text asks something of the deck (descend, explore,
// discover, craft, Caves, artifacts, tribes, fodder): a small score adjustment and
// explanation lines measured against the drafted pool.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "draft/advisor/lci_metadata.h"
#include "draft/advisor/pack_card.h"
#include "records/rating.h"

namespace quor::draft::advisor {

struct LciNotes {
  double adjustment = 0.0;  // within -1.5 to +1.5
  std::vector<std::string> notes;

  bool operator==(const LciNotes&) const = default;
};

// The notes for one rated candidate `card` against `pool`, read from the built-in table.
LciNotes lci_pool_notes(const Rating& card, const std::vector<uint32_t>& pool, const RatingMap& ratings,
                        const RankContext& context, std::string_view lane);

// The same against another table (tests use small ones).
LciNotes lci_pool_notes(const Meta& meta, const Rating& card, const std::vector<uint32_t>& pool,
                        const RatingMap& ratings, const RankContext& context, std::string_view lane);

// The drafted on-colour cards of the table, repeats kept, with their ids (for the
// discover rule's power lookups); `mixed` when a drafted card of another set is not
// plainly off-colour. The same for every candidate of a pack: gathered once per pick.
struct LciPoolFacts {
  std::vector<const Fact*> facts;
  std::vector<uint32_t> ids;
  bool mixed = false;
};
LciPoolFacts lci_pool_facts(const Meta& meta, const std::vector<uint32_t>& pool, const RatingMap& ratings,
                            std::string_view lane);

// The notes for `card` against `drafted`, gathered from `meta` for a pool of `pool_size`
// cards and `lane`.
LciNotes lci_pool_notes(const Meta& meta, const LciPoolFacts& drafted, const Rating& card, std::size_t pool_size,
                        const RankContext& context, std::string_view lane);

// Mana value, creature and land flags of every card of the built-in table, built once.
const CardAttrsMap& lci_card_attrs();

}  // namespace quor::draft::advisor

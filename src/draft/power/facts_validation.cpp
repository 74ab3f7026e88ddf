/*
 * Checks a card's facts one rule at a time and returns at the first rule broken, so the order of
 * the checks decides which message a caller sees. Card-level fields come first, then the faces in
 * their stored order.
 */
#include "draft/power/facts_validation.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "util/hashing.h"
#include "util/unicode.h"

namespace quor::draft::power {
namespace {

bool unique_nonzero(const std::vector<uint32_t>& ids) {
  std::unordered_set<uint32_t> seen;
  // insert reports false for an ID already seen, so a zero or a repeat ends the scan; an empty
  // list passes.
  return std::ranges::all_of(ids, [&seen](uint32_t id) { return id != 0 && seen.insert(id).second; });
}

}  // namespace

Status validate_card_facts(const cards::CardFacts& facts) {
  if (util::is_blank(facts.card_key)) return fail("card_key must not be empty");
  if (util::is_blank(facts.name) || util::is_blank(facts.set)) return fail("name and set must not be empty");
  if (util::is_blank(facts.layout) || util::is_blank(facts.rarity)) return fail("layout and rarity must not be empty");
  if (util::is_blank(facts.source_snapshot_id)) return fail("source_snapshot_id must not be empty");
  if (!util::is_lower_hex(facts.facts_hash, 64)) return fail("facts_hash must be lowercase SHA-256 hex");
  // An unset mana value is accepted. The finite test is needed because NaN < 0.0 is false.
  if (facts.mana_value && (!std::isfinite(*facts.mana_value) || *facts.mana_value < 0.0)) {
    return fail("mana_value must be finite and non-negative");
  }
  if (!unique_nonzero(facts.arena_ids)) return fail("arena_ids must contain unique non-zero verified IDs");
  if (facts.faces.empty()) return fail("faces must contain at least one explicit face");
  for (const auto& face : facts.faces) {
    if (auto checked = validate_card_face(face); !checked) return checked;
  }
  return {};
}

Status validate_card_face(const cards::CardFaceFacts& face) {
  if (util::is_blank(face.name)) return fail("face name must not be empty");
  return {};
}

}  // namespace quor::draft::power

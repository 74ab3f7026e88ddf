#include "draft/power/power_ratings.h"

#include <string>

#include "draft/power/facts_validation.h"
#include "draft/power/intrinsic_scorer.h"
#include "draft/power/json_object.h"
#include "draft/power/methodology.h"
#include "draft/power/v2_bundle.h"
#include "util/unicode.h"

namespace quor::draft::power {
namespace {

using detail::JsonObject;
using nlohmann::json;
using RawEvidence = std::unordered_map<uint32_t, json>;

constexpr std::string_view kV2Format = "Limited";

bool same_code(std::string_view a, std::string_view b) {
  return a.size() == 3 && b.size() == 3 && util::to_lower_ascii(a) == util::to_lower_ascii(b);
}

Result<PowerCatalog> v2_ratings(const Result<V2Bundle>& loaded, std::string_view set,
                                std::span<const uint32_t> arena_ids, const Methodology& methodology) {
  if (!loaded) return fail(loaded.error());
  const V2Bundle& bundle = *loaded;
  if (!same_code(bundle.set, set) || bundle.format != kV2Format) {
    return fail("bundled Quor v2 catalog identity mismatch");
  }
  const auto cards = map_v2_cards_by_arena_id(bundle);
  const std::string label = "Quor Power v2 Limited (" + bundle.revision + ")";

  RatingSourceEntries entries;
  RawEvidence raw;
  for (uint32_t id : arena_ids) {
    const auto found = cards.find(id);
    if (found == cards.end()) {
      entries.insert_or_assign(id, RatingSourceEntry{"Quor Power v2 provisional neutral; Arena identity unavailable",
                                                     "C", methodology.neutral_base, false, false});
      raw.insert_or_assign(id, JsonObject()
                                   .add("base_score", methodology.neutral_base)
                                   .add("limitation", "card is not mapped into the reviewed Quor v2 Arena-id catalog")
                                   .add("status", "provisional")
                                   .take());
      continue;
    }
    const V2Card& card = *found->second;
    entries.insert_or_assign(id, RatingSourceEntry{label, card.grade, card.intrinsic_power, false, card.observed});
    raw.insert_or_assign(id, JsonObject()
                                 .add("base_score", card.intrinsic_power)
                                 .add("ceiling", card.ceiling)
                                 .add("confidence", card.confidence)
                                 .add("evidence_weight", card.evidence_weight)
                                 .add("floor", card.floor)
                                 .add("grade", card.grade)
                                 .add("methodology_version", bundle.methodology_version)
                                 .add("observed", card.observed)
                                 .add("proxy", false)
                                 .add("source", label)
                                 .take());
  }
  PowerCatalog catalog = detail::native_power_rating_table_without_raw_evidence(set, kV2Format, entries);
  catalog.catalog_revision = bundle.revision;
  catalog.raw_evidence = std::move(raw);
  return catalog;
}

json observation_of(uint32_t id, const RatingSourceEntries& observations) {
  const auto found = observations.find(id);
  if (found == observations.end()) return nullptr;
  return JsonObject()
      .add("observed", found->second.observed)
      .add("proxy", found->second.proxy)
      .add("source", found->second.source)
      .take();
}

Result<PowerCatalog> facts_ratings(const std::unordered_map<uint32_t, const cards::CardFacts*>& facts_by_id,
                                   std::string_view set, std::string_view format,
                                   std::span<const uint32_t> arena_ids, const RatingSourceEntries& observations,
                                   const Methodology& methodology) {
  RatingSourceEntries entries;
  RawEvidence raw;
  for (uint32_t id : arena_ids) {
    const auto found = facts_by_id.find(id);
    if (found == facts_by_id.end()) {
      const std::string label = "Quor provisional neutral prior; static facts unavailable";
      entries.insert_or_assign(id, RatingSourceEntry{label, "C", methodology.neutral_base, false, false});
      raw.insert_or_assign(id, JsonObject()
                                   .add("base_score", methodology.neutral_base)
                                   .add("grade", "C")
                                   .add("limitation", "static facts unavailable for this set; neutral Quor prior")
                                   .add("observation", observation_of(id, observations))
                                   .add("observed", false)
                                   .add("proxy", false)
                                   .add("source", label)
                                   .add("status", "provisional")
                                   .take());
      continue;
    }
    const cards::CardFacts& facts = *found->second;
    if (auto valid = validate_card_facts(facts); !valid) return fail(valid.error());
    PowerAssessment assessment = score_intrinsic_power(facts, methodology);
    const std::string label = "Quor provisional static-facts prior (" + facts.source_snapshot_id + ")";
    const double score = assessment.score;
    const std::string grade = assessment.grade;
    entries.insert_or_assign(id, RatingSourceEntry{label, grade, score, false, false});
    raw.insert_or_assign(id, JsonObject()
                                 .add("base_score", score)
                                 .add("grade", grade)
                                 .add("observation", observation_of(id, observations))
                                 .add("observed", false)
                                 .add("prior", to_json_value(std::move(assessment)))
                                 .add("proxy", false)
                                 .add("source", label)
                                 .take());
  }
  PowerCatalog catalog = detail::native_power_rating_table_without_raw_evidence(set, format, entries);
  catalog.raw_evidence = std::move(raw);
  return catalog;
}

}  // namespace

std::unordered_map<uint32_t, const cards::CardFacts*> map_card_facts_by_arena_id(const cards::FactsBundle& bundle) {
  std::unordered_map<uint32_t, const cards::CardFacts*> by_id;
  for (const auto& facts : bundle.cards) {
    for (uint32_t id : facts.arena_ids) by_id.insert_or_assign(id, &facts);
  }
  return by_id;
}

Result<PowerCatalog> power_ratings_for_set(std::string_view set, std::string_view format,
                                           std::span<const uint32_t> arena_ids,
                                           const RatingSourceEntries& observations) {
  const auto methodology = load_embedded_methodology(embedded_methodology_text());
  if (!methodology) return fail(methodology.error());

  if (same_code(set, "hob")) return v2_ratings(load_hob_v2_bundle(), set, arena_ids, *methodology);
  if (same_code(set, "fra")) return v2_ratings(load_fra_v2_bundle(), set, arena_ids, *methodology);
  if (same_code(set, "lci")) {
    const auto& bundle = cards::load_lci_facts_bundle();
    if (!bundle) return fail(bundle.error());
    if (!same_code(bundle->set, "lci")) return fail("bundled facts set does not match requested catalog");
    return facts_ratings(map_card_facts_by_arena_id(*bundle), set, format, arena_ids, observations, *methodology);
  }
  return facts_ratings({}, set, format, arena_ids, observations, *methodology);
}

}  // namespace quor::draft::power

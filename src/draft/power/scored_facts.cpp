#include "draft/power/scored_facts.h"

#include <memory>
#include <string>

#include "draft/power/facts_validation.h"
#include "draft/power/intrinsic_scorer.h"
#include "draft/power/json_object.h"

namespace quor::draft::power::detail {

ScoredFactsCard score_facts_card(const cards::CardFacts& facts, const Methodology& methodology) {
  ScoredFactsCard card;
  card.valid = validate_card_facts(facts);
  if (!card.valid) return card;

  PowerAssessment assessment = score_intrinsic_power(facts, methodology);
  const std::string label = "Quor provisional static-facts prior (" + facts.source_snapshot_id + ")";
  card.entry = RatingSourceEntry{label, assessment.grade, assessment.score, false, false};
  card.evidence = SharedJson(JsonObject()
                                 .add("base_score", assessment.score)
                                 .add("grade", assessment.grade)
                                 .add("observation", nullptr)
                                 .add("observed", false)
                                 .add("prior", to_json_value(std::move(assessment)))
                                 .add("proxy", false)
                                 .add("source", label)
                                 .take());
  return card;
}

nlohmann::json observation_value(const RatingSourceEntry& observation) {
  return JsonObject()
      .add("observed", observation.observed)
      .add("proxy", observation.proxy)
      .add("source", observation.source)
      .take();
}

SharedJson evidence_with_observation(const SharedJson& evidence, const RatingSourceEntry& observation) {
  nlohmann::json value = *evidence;
  value.get_ref<nlohmann::json::object_t&>().insert_or_assign("observation", observation_value(observation));
  return SharedJson(std::move(value));
}

ScoredFacts::ScoredFacts(const cards::FactsBundle& bundle, const Methodology& methodology)
    : bundle_(&bundle), methodology_(methodology) {
  cards_.reserve(bundle.cards.size());
  for (const auto& facts : bundle.cards) {
    for (uint32_t id : facts.arena_ids) card_by_id_.insert_or_assign(id, cards_.size());
    cards_.push_back(score_facts_card(facts, methodology));
  }
  observed_.resize(cards_.size());
}

SharedJson ScoredFacts::evidence_observed_as(const ScoredFactsCard& card, const RatingSourceEntry& observation) const {
  const auto index = static_cast<std::size_t>(&card - cards_.data());
  const std::lock_guard lock(observed_mutex_);
  std::optional<ObservedEvidence>& kept = observed_[index];
  if (!kept || kept->source != observation.source || kept->proxy != observation.proxy ||
      kept->observed != observation.observed) {
    kept = ObservedEvidence{observation.source, observation.proxy, observation.observed,
                            evidence_with_observation(card.evidence, observation)};
  }
  return kept->evidence;
}

const ScoredFactsCard* ScoredFacts::find(uint32_t arena_id) const {
  const auto found = card_by_id_.find(arena_id);
  return found == card_by_id_.end() ? nullptr : &cards_[found->second];
}

const ScoredFacts* builtin_lci_scored_facts() {
  // A function-local static is initialised once, even when several threads ask at once.
  static const std::unique_ptr<const ScoredFacts> scored = []() -> std::unique_ptr<const ScoredFacts> {
    const auto& bundle = cards::load_lci_facts_bundle();
    const auto methodology = load_embedded_methodology(embedded_methodology_text());
    if (!bundle || !methodology) return nullptr;
    return std::make_unique<const ScoredFacts>(*bundle, *methodology);
  }();
  return scored.get();
}

}  // namespace quor::draft::power::detail

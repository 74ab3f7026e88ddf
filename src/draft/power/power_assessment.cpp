/*
 * Turns a scored card into its JSON form, building the nested quality and component objects with
 * helpers and the outer object last. The const overload copies the record and passes the copy to
 * the consuming overload, so the set of keys and their order are written down once.
 */
#include "draft/power/power_assessment.h"

#include <cmath>

#include "draft/power/json_object.h"

namespace quor::draft::power {
namespace {

using detail::JsonObject;

// Makes the value itself null, so code that inspects it before it is written sees null too, not a
// number.
nlohmann::json number_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

nlohmann::json text_array(std::vector<std::string>&& texts) {
  nlohmann::json array = nlohmann::json::array();
  // Reaches the vector inside the JSON array because the JSON type has no reserve of its own.
  auto& elements = array.get_ref<nlohmann::json::array_t&>();
  elements.reserve(texts.size());
  for (auto& text : texts) elements.emplace_back(std::move(text));
  return array;
}

// The texts and lists move into the JSON value; members are added in byte order of their
// keys, the order in which they are written.

nlohmann::json quality_json(EvidenceQuality&& quality) {
  // A missing disagreement and a non-finite one both come out as null, so the output does not tell
  // them apart.
  return JsonObject()
      .add("disagreement", quality.disagreement ? number_or_null(*quality.disagreement) : nlohmann::json())
      .add("facts_coverage", std::move(quality.facts_coverage))
      .add("limitations", text_array(std::move(quality.limitations)))
      .add("observed", quality.observed)
      .add("proxy", quality.proxy)
      .add("status", std::move(quality.status))
      .take();
}

nlohmann::json component_json(PowerComponent&& component) {
  return JsonObject()
      .add("fact_refs", text_array(std::move(component.fact_refs)))
      .add("points", number_or_null(component.points))
      .add("reason", std::move(component.reason))
      .add("rule_id", std::move(component.rule_id))
      .take();
}

}  // namespace

// The explicit copy is a temporary and so selects the overload below; passing `assessment` itself
// would call this function again without end.
nlohmann::json to_json_value(const PowerAssessment& assessment) { return to_json_value(PowerAssessment(assessment)); }

nlohmann::json to_json_value(PowerAssessment&& assessment) {
  nlohmann::json components = nlohmann::json::array();
  auto& elements = components.get_ref<nlohmann::json::array_t&>();
  elements.reserve(assessment.components.size());
  for (auto& component : assessment.components) elements.push_back(component_json(std::move(component)));
  return JsonObject()
      .add("card_key", std::move(assessment.card_key))
      .add("components", std::move(components))
      .add("facts_hash", std::move(assessment.facts_hash))
      .add("grade", std::move(assessment.grade))
      .add("methodology_version", std::move(assessment.methodology_version))
      .add("prior_score", number_or_null(assessment.prior_score))
      .add("profile_id", std::move(assessment.profile_id))
      .add("quality", quality_json(std::move(assessment.quality)))
      .add("score", number_or_null(assessment.score))
      .take();
}

}  // namespace quor::draft::power

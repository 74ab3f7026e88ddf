#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quor::draft::power {

// How complete and how well founded a Quor Power score is.
struct EvidenceQuality {
  std::string status;          // "provisional" or "missing_facts"
  std::string facts_coverage;  // "supported", "partial" or "unavailable"
  bool observed = false;
  bool proxy = false;
  std::optional<double> disagreement;
  std::vector<std::string> limitations;

  bool operator==(const EvidenceQuality&) const = default;
};

// One explained term of a score.
struct PowerComponent {
  std::string rule_id;
  double points = 0.0;
  std::string reason;
  std::vector<std::string> fact_refs;

  bool operator==(const PowerComponent&) const = default;
};

// The scorer's result for one card: a 1-55 score, its grade, quality and components.
struct PowerAssessment {
  std::string card_key;
  std::string profile_id;
  std::string methodology_version;
  std::string facts_hash;
  double prior_score = 0.0;
  double score = 0.0;
  std::string grade;
  EvidenceQuality quality;
  std::vector<PowerComponent> components;

  bool operator==(const PowerAssessment&) const = default;
};

// The JSON form: every field written, keys in ascending byte order, non-finite numbers
// and an absent disagreement as null. There is no reader of this form.
nlohmann::json to_json_value(const PowerAssessment& assessment);
// The same, taking the texts and lists over from a record that is no longer needed.
nlohmann::json to_json_value(PowerAssessment&& assessment);

}  // namespace quor::draft::power

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quor::draft::power {

// The fixed numbers with which the scorer turns card facts into a Quor Power score.
// Every field is required when read; there are no defaults.

struct CostSettings {
  double slope = 0.0;
  double reference_mana_value = 0.0;
  double min = 0.0;
  double max = 0.0;
  double colored_pip_penalty = 0.0;
  double colored_pip_cap = 0.0;

  bool operator==(const CostSettings&) const = default;
};

struct BodySettings {
  double multiplier = 0.0;
  double mana_value_multiplier = 0.0;
  double offset = 0.0;
  double min = 0.0;
  double max = 0.0;

  bool operator==(const BodySettings&) const = default;
};

struct EvasionSettings {
  double flying = 0.0;
  double menace = 0.0;
  double trample = 0.0;
  double cap = 0.0;

  bool operator==(const EvasionSettings&) const = default;
};

struct RemovalSettings {
  double unconditional = 0.0;
  double qualified = 0.0;

  bool operator==(const RemovalSettings&) const = default;
};

struct AdvantageSettings {
  double draw_one = 0.0;
  double draw_two = 0.0;
  double draw_three = 0.0;

  bool operator==(const AdvantageSettings&) const = default;
};

struct MaterialSettings {
  double token = 0.0;
  double multi_token_count = 0.0;
  double cap = 0.0;

  bool operator==(const MaterialSettings&) const = default;
};

struct NarrownessSettings {
  double penalty = 0.0;

  bool operator==(const NarrownessSettings&) const = default;
};

struct GradeSettings {
  double a_plus = 0.0;
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
  double d = 0.0;

  bool operator==(const GradeSettings&) const = default;
};

// Blending limits; declared and validated, read by nothing in the scorer.
struct FusionMethodology {
  double delta_cap = 0.0;
  double score_min = 0.0;
  double score_max = 0.0;
  double gih_prior_games = 0.0;
  double disagreement_threshold = 0.0;
  double statistical_cap = 0.0;
  double expert_cap = 0.0;
  double combined_cap = 0.0;
  uint64_t eligibility_games = 0;

  bool operator==(const FusionMethodology&) const = default;
};

struct Methodology {
  std::string version;
  std::string profile_id;
  double neutral_base = 0.0;
  double creature_base = 0.0;
  double noncreature_base = 0.0;
  double land_base = 0.0;
  CostSettings cost;
  BodySettings body;
  EvasionSettings evasion;
  RemovalSettings removal;
  AdvantageSettings advantage;
  MaterialSettings material;
  NarrownessSettings narrowness;
  double total_min = 0.0;
  double total_max = 0.0;
  GradeSettings grades;
  FusionMethodology fusion;

  bool operator==(const Methodology&) const = default;
};

// The methodology text compiled into the program ("quor-power-v1", "limited-reference").
std::string_view embedded_methodology_text();

// Reads `text` strictly as a Methodology (unknown, repeated or missing keys are errors;
// each record may also be a positional array) and validates it. A reading error carries
// the reader's message with line and column; a validation error is the bare message.
Result<Methodology> load_embedded_methodology(std::string_view text);

// The compiled-in methodology, read on first use and kept: it cannot change while the
// program runs. Concurrent first callers wait for the one read.
const Result<Methodology>& compiled_in_methodology();

// The first failing check, in a fixed order: identity, finite values, component bounds,
// fusion limits, total bounds, grade order.
Status validate_methodology(const Methodology& methodology);

}  // namespace quor::draft::power

/*
 * Checks a Methodology and answers with the first rule it breaks, or with success. The identity is
 * compared first, then the listed floats are tested for being finite and moderate, and only then
 * are bounds, fusion settings and grade cut-offs compared. That order lets the later comparisons
 * assume ordinary numbers.
 */
#include <array>
#include <cmath>

#include "draft/power/methodology.h"

namespace quor::draft::power {
namespace {

constexpr double kExtremeMagnitude = 1'000'000.0;

// The limit is inclusive on both sides: 1,000,000 and -1,000,000 pass.
bool moderate(double value) { return std::isfinite(value) && std::fabs(value) <= kExtremeMagnitude; }

// The 43 float fields: bases, component settings, total bounds, grades, float fusion fields.
bool all_values_moderate(const Methodology& m) {
  const auto& c = m.cost;
  const auto& b = m.body;
  const auto& e = m.evasion;
  const auto& g = m.grades;
  const auto& f = m.fusion;
  const std::array values{
      m.neutral_base, m.creature_base, m.noncreature_base, m.land_base,
      c.slope, c.reference_mana_value, c.min, c.max, c.colored_pip_penalty, c.colored_pip_cap,
      b.multiplier, b.mana_value_multiplier, b.offset, b.min, b.max,
      e.flying, e.menace, e.trample, e.cap,
      m.removal.unconditional, m.removal.qualified,
      m.advantage.draw_one, m.advantage.draw_two, m.advantage.draw_three,
      m.material.token, m.material.multi_token_count, m.material.cap,
      m.narrowness.penalty,
      m.total_min, m.total_max,
      g.a_plus, g.a, g.b, g.c, g.d,
      f.delta_cap, f.score_min, f.score_max, f.gih_prior_games, f.disagreement_threshold,
      f.statistical_cap, f.expert_cap, f.combined_cap};
  // The count guards the list above, not the struct: a float field added to Methodology has to be
  // listed and counted here by hand.
  static_assert(values.size() == 43);
  for (double value : values) {
    if (!moderate(value)) return false;
  }
  return true;
}

bool within(double value, double low, double high) { return low <= value && value <= high; }

// The exact comparisons work because 12, 8 and 300 have exact double forms. The two caps may fill
// the combined cap completely: 0.3 + 0.1 against 0.4 passes.
bool fusion_admitted(const FusionMethodology& f) {
  return f.score_min <= f.score_max && within(f.score_min, 1.0, 55.0) && within(f.score_max, 1.0, 55.0) &&
         f.delta_cap == 12.0 && f.disagreement_threshold == 8.0 && f.gih_prior_games == 300.0 &&
         within(f.statistical_cap, 0.0, 0.3) && within(f.expert_cap, 0.0, 0.1) &&
         within(f.combined_cap, 0.0, 0.4) && f.statistical_cap + f.expert_cap <= f.combined_cap &&
         f.eligibility_games == 100;
}

}  // namespace

Status validate_methodology(const Methodology& m) {
  if (m.version != "quor-power-v1" || m.profile_id != "limited-reference") {
    return fail("methodology identity must be Quor Power v1 limited-reference");
  }
  if (!all_values_moderate(m)) return fail("methodology contains non-finite or extreme value");
  if (!(m.cost.min <= m.cost.max) || !(m.body.min <= m.body.max)) return fail("component bounds must be ordered");
  if (!fusion_admitted(m.fusion)) return fail("fusion bounds are invalid");
  if (!(within(m.total_min, 1.0, 55.0) && within(m.total_max, 1.0, 55.0) && m.total_min <= m.total_max)) {
    return fail("total bounds must be ordered and within 1\u201355");
  }
  const auto& g = m.grades;
  // Equal neighbours pass, so 40, 40, 30, 20, 10 is accepted and only a rise is refused. A NaN
  // would slip through these tests, which is why the check for finite values has to come earlier.
  if (g.a > g.a_plus || g.b > g.a || g.c > g.b || g.d > g.c) return fail("grade thresholds must descend");
  return {};
}

}  // namespace quor::draft::power

/*
 * Maps the settings structs to JSON fields and loads the compiled-in methodology from its embedded
 * text. Each Record specialization pairs key names with member pointers, and util::json::read uses
 * them to fill a Methodology with its nested records. load_embedded_methodology then validates
 * what was read, so a successful result has passed both steps. compiled_in_methodology runs this
 * once and hands out the stored result, success or error.
 */
#include "draft/power/methodology.h"

#include <tuple>

#include "embedded/power_methodology_json.h"
#include "util/json_read.h"

namespace quor::util::json {

using namespace quor::draft::power;

// Strict: every field required, no unknown keys, a record may also be a positional array.
inline constexpr RecordOptions kStrictRecord{.unknown_fields = UnknownFields::reject, .positional = Positional::exact};

// The key string and the member pointer are separate: renaming a member leaves the JSON key as it
// was. Because a record may also be a positional array, the order of the entries is part of the
// format too.
template <>
struct Record<CostSettings> {
  static constexpr std::string_view name = "CostSettings";
  static constexpr RecordOptions options = kStrictRecord;
  static constexpr auto fields = std::tuple{
      field("slope", &CostSettings::slope),
      field("reference_mana_value", &CostSettings::reference_mana_value),
      field("min", &CostSettings::min),
      field("max", &CostSettings::max),
      field("colored_pip_penalty", &CostSettings::colored_pip_penalty),
      field("colored_pip_cap", &CostSettings::colored_pip_cap)};
};

// score_body applies these in order: the mana value multiplier, the multiplier, the offset, then
// the bounds min and max.
template <>
struct Record<BodySettings> {
  static constexpr std::string_view name = "BodySettings";
  static constexpr RecordOptions options = kStrictRecord;
  static constexpr auto fields = std::tuple{
      field("multiplier", &BodySettings::multiplier),
      field("mana_value_multiplier", &BodySettings::mana_value_multiplier),
      field("offset", &BodySettings::offset),
      field("min", &BodySettings::min),
      field("max", &BodySettings::max)};
};

// The three keyword values are added together before cap limits them, so cap matters mainly for
// cards with several keywords.
template <>
struct Record<EvasionSettings> {
  static constexpr std::string_view name = "EvasionSettings";
  static constexpr RecordOptions options = kStrictRecord;
  static constexpr auto fields = std::tuple{
      field("flying", &EvasionSettings::flying),
      field("menace", &EvasionSettings::menace),
      field("trample", &EvasionSettings::trample),
      field("cap", &EvasionSettings::cap)};
};

// Both values go to the targeted removal step together, which returns one number of points.
template <>
struct Record<RemovalSettings> {
  static constexpr std::string_view name = "RemovalSettings";
  static constexpr RecordOptions options = kStrictRecord;
  static constexpr auto fields = std::tuple{
      field("unconditional", &RemovalSettings::unconditional),
      field("qualified", &RemovalSettings::qualified)};
};

template <>
struct Record<AdvantageSettings> {
  static constexpr std::string_view name = "AdvantageSettings";
  static constexpr RecordOptions options = kStrictRecord;
  static constexpr auto fields = std::tuple{
      field("draw_one", &AdvantageSettings::draw_one),
      field("draw_two", &AdvantageSettings::draw_two),
      field("draw_three", &AdvantageSettings::draw_three)};
};

// multi_token_count is read as a double like its neighbours, although its name is that of a count.
template <>
struct Record<MaterialSettings> {
  static constexpr std::string_view name = "MaterialSettings";
  static constexpr RecordOptions options = kStrictRecord;
  static constexpr auto fields = std::tuple{
      field("token", &MaterialSettings::token),
      field("multi_token_count", &MaterialSettings::multi_token_count),
      field("cap", &MaterialSettings::cap)};
};

// A single entry still needs the tuple, since fields has the same shape in every record.
template <>
struct Record<NarrownessSettings> {
  static constexpr std::string_view name = "NarrownessSettings";
  static constexpr RecordOptions options = kStrictRecord;
  static constexpr auto fields = std::tuple{field("penalty", &NarrownessSettings::penalty)};
};

// Lower limits of the grades. F has no entry because grade_for gives it to any score below d.
template <>
struct Record<GradeSettings> {
  static constexpr std::string_view name = "GradeSettings";
  static constexpr RecordOptions options = kStrictRecord;
  static constexpr auto fields = std::tuple{
      field("a_plus", &GradeSettings::a_plus),
      field("a", &GradeSettings::a),
      field("b", &GradeSettings::b),
      field("c", &GradeSettings::c),
      field("d", &GradeSettings::d)};
};

// These fields are required like the others, so a text that leaves them out is rejected even
// though score_intrinsic_power does not use them. eligibility_games is the one unsigned integer
// among the settings; the rest are doubles.
template <>
struct Record<FusionMethodology> {
  static constexpr std::string_view name = "FusionMethodology";
  static constexpr RecordOptions options = kStrictRecord;
  static constexpr auto fields = std::tuple{
      field("delta_cap", &FusionMethodology::delta_cap),
      field("score_min", &FusionMethodology::score_min),
      field("score_max", &FusionMethodology::score_max),
      field("gih_prior_games", &FusionMethodology::gih_prior_games),
      field("disagreement_threshold", &FusionMethodology::disagreement_threshold),
      field("statistical_cap", &FusionMethodology::statistical_cap),
      field("expert_cap", &FusionMethodology::expert_cap),
      field("combined_cap", &FusionMethodology::combined_cap),
      field("eligibility_games", &FusionMethodology::eligibility_games)};
};

// The nested settings are read through their own specializations, which have to be declared before
// the code that first uses them. A new settings struct therefore needs its Record above this one
// and an entry in this tuple.
template <>
struct Record<Methodology> {
  static constexpr std::string_view name = "Methodology";
  static constexpr RecordOptions options = kStrictRecord;
  static constexpr auto fields = std::tuple{
      field("version", &Methodology::version),
      field("profile_id", &Methodology::profile_id),
      field("neutral_base", &Methodology::neutral_base),
      field("creature_base", &Methodology::creature_base),
      field("noncreature_base", &Methodology::noncreature_base),
      field("land_base", &Methodology::land_base),
      field("cost", &Methodology::cost),
      field("body", &Methodology::body),
      field("evasion", &Methodology::evasion),
      field("removal", &Methodology::removal),
      field("advantage", &Methodology::advantage),
      field("material", &Methodology::material),
      field("narrowness", &Methodology::narrowness),
      field("total_min", &Methodology::total_min),
      field("total_max", &Methodology::total_max),
      field("grades", &Methodology::grades),
      field("fusion", &Methodology::fusion)};
};

}  // namespace quor::util::json

namespace quor::draft::power {

std::string_view embedded_methodology_text() { return embedded::power_methodology_json(); }

const Result<Methodology>& compiled_in_methodology() {
  // A function-local static is initialized once, under the language's own locking. A failed load
  // is kept as well, so later callers get the same error without another attempt. The returned
  // reference stays valid until static objects are destroyed at program exit.
  static const Result<Methodology> methodology = load_embedded_methodology(embedded_methodology_text());
  return methodology;
}

Result<Methodology> load_embedded_methodology(std::string_view text) {
  auto methodology = util::json::read<Methodology>(text);
  // A reading error is returned as it is, and validation is skipped because there is no
  // methodology to check.
  if (!methodology) return methodology;
  // The validation status has no methodology in it, so its message is wrapped in a new failure of
  // the return type.
  if (auto valid = validate_methodology(*methodology); !valid) return fail(valid.error());
  return methodology;
}

}  // namespace quor::draft::power

/*
 * Scores a card by adding up independent components, each with a rule name, points, a reason and
 * the facts it rests on. score_intrinsic_power validates the methodology, then runs the component
 * steps on the front face and sums their points, bounding the total to the methodology's range.
 * The steps share one list of limitations: a step that lacks a fact appends a note and falls back
 * to neutral points instead of failing. That list also decides the quality status, so it must be
 * complete before the result is filled in. Text-based components work on the oracle text after it
 * has been lower-cased and the card's name replaced.
 */
#include "draft/power/intrinsic_scorer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "draft/power/scorer_text.h"
#include "util/ascii_text.h"
#include "util/unicode.h"

namespace quor::draft::power {
namespace {

using cards::CardFaceFacts;
using cards::CardFacts;

// The fixed numbers of the scorer itself (everything else comes from the methodology).
constexpr double kBaselineLow = 1.0;
constexpr double kBaselineHigh = 55.0;
// Serves as score, prior score and the points of the lone component in conservative_result, so the
// components still add up to the score there.
constexpr double kConservativeScore = 28.0;
constexpr std::string_view kInvalidMethodology = "invalid methodology; conservative neutral prior";

// Face references name index 0 because the scorer reads no other face.
constexpr std::string_view kTypeLineRef = "face[0].type_line";
constexpr std::string_view kManaValueRef = "mana_value";
constexpr std::string_view kManaCostRef = "face[0].mana_cost";
constexpr std::string_view kPowerRef = "face[0].power";
constexpr std::string_view kToughnessRef = "face[0].toughness";
constexpr std::string_view kKeywordsRef = "face[0].keywords";
constexpr std::string_view kOracleRef = "face[0].oracle_text";

using Limitations = std::vector<std::string>;

PowerComponent component(std::string_view rule_id, double points, std::string_view reason,
                         std::vector<std::string> fact_refs = {}) {
  return PowerComponent{std::string(rule_id), points, std::string(reason), std::move(fact_refs)};
}

// The profile and version are copied even though the methodology was rejected, so the result still
// tells which one it was.
PowerAssessment conservative_result(const CardFacts& facts, const Methodology& methodology) {
  PowerAssessment result;
  result.card_key = facts.card_key;
  result.profile_id = methodology.profile_id;
  result.methodology_version = methodology.version;
  result.facts_hash = facts.facts_hash;
  result.prior_score = kConservativeScore;
  result.score = kConservativeScore;
  result.grade = "C";
  result.quality.status = "missing_facts";
  result.quality.facts_coverage = "unavailable";
  result.quality.limitations = {std::string(kInvalidMethodology)};
  result.components = {component("invalid_methodology", kConservativeScore, kInvalidMethodology)};
  return result;
}

double bound_baseline(double value, std::string_view class_name, Limitations& limitations) {
  const double bounded = std::clamp(value, kBaselineLow, kBaselineHigh);
  // A changed value leaves a note: a land base of 60 is scored as 55 and makes the result's
  // coverage partial.
  if (bounded != value) {
    limitations.push_back("out-of-range " + std::string(class_name) + " methodology baseline; bounded");
  }
  return bounded;
}

struct CardClass {
  // Stays false for a missing face, a missing type line or one of white space alone;
  // score_baseline then uses the neutral base.
  bool usable_type_line = false;
  bool land = false;
  bool creature = false;
};

// The words of the type line before its em dash, lower-cased: "land" and "creature" decide the class.
CardClass classify(const CardFaceFacts* front) {
  CardClass result;
  if (front == nullptr || !front->type_line) return result;
  const std::string_view trimmed = util::trim_white_space(*front->type_line);
  if (trimmed.empty()) return result;
  result.usable_type_line = true;
  std::string lowered = util::to_lower_ascii(trimmed);
  if (const std::size_t dash = lowered.find("\u2014"); dash != std::string::npos) lowered.resize(dash);
  // Words are compared whole, and an empty word matches nothing, so repeated spaces do no harm.
  // Both flags can be set by one line.
  const auto take_word = [&result](std::string_view word) {
    result.land = result.land || word == "land";
    result.creature = result.creature || word == "creature";
  };
  if (std::ranges::all_of(lowered, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // The usual case: split at ASCII white space without decoding.
    std::size_t start = 0;
    // The index runs one past the last character so that the final word is taken as well.
    for (std::size_t i = 0; i <= lowered.size(); ++i) {
      if (i == lowered.size() || lowered[i] == ' ' || (lowered[i] >= '\t' && lowered[i] <= '\r')) {
        take_word(std::string_view(lowered).substr(start, i - start));
        start = i + 1;
      }
    }
    return result;
  }
  // Other text is decoded first, because Unicode white space can take several bytes and must also
  // separate words.
  std::u32string word;
  for (char32_t code_point : util::decode_utf8(lowered)) {
    if (!util::is_white_space(code_point)) {
      word.push_back(code_point);
      continue;
    }
    take_word(util::encode_utf8(word));
    word.clear();
  }
  // The loop takes a word when it meets white space, so the last one is still waiting here.
  take_word(util::encode_utf8(word));
  return result;
}

PowerComponent score_baseline(const CardClass& card_class, const Methodology& m, Limitations& limitations) {
  // Bounded before the class is known, so an out-of-range neutral base is noted even for a card
  // that uses another baseline.
  const double neutral = bound_baseline(m.neutral_base, "neutral", limitations);
  if (!card_class.usable_type_line) {
    limitations.push_back("type line unavailable; neutral baseline");
    return component("baseline", neutral, "neutral missing-facts baseline");
  }
  const std::vector<std::string> refs{std::string(kTypeLineRef)};
  // Land is tested first: a "land creature" gets the land baseline, while its creature flag still
  // lets score_body rate the body.
  if (card_class.land)
    return component("baseline", bound_baseline(m.land_base, "land", limitations), "land baseline", refs);
  if (card_class.creature) {
    return component("baseline", bound_baseline(m.creature_base, "creature", limitations), "creature baseline", refs);
  }
  return component("baseline", bound_baseline(m.noncreature_base, "noncreature", limitations), "noncreature baseline",
                   refs);
}

// The symbols of a mana cost: each part after a "{", cut at its "}".
std::vector<std::string_view> mana_symbols(std::string_view cost) {
  // "{2}{W}{U}" gives 2, W and U. The parts are views into the cost text, so they must not outlive
  // it.
  std::vector<std::string_view> symbols;
  std::size_t open = cost.find('{');
  while (open != std::string_view::npos) {
    const std::size_t next = cost.find('{', open + 1);
    std::string_view part =
        cost.substr(open + 1, next == std::string_view::npos ? std::string_view::npos : next - open - 1);
    // A part with no closing brace is kept whole up to the next opening brace or the end of the
    // text.
    if (const std::size_t close = part.find('}'); close != std::string_view::npos) part = part.substr(0, close);
    symbols.push_back(part);
    open = next;
  }
  return symbols;
}

double colored_pip_burden(std::string_view cost, const CostSettings& settings, Limitations& limitations) {
  const std::vector<std::string_view> symbols = mana_symbols(cost);
  // X is matched as a whole symbol, whereas a slash anywhere in the cost is enough for the note.
  // Neither stops the count below.
  const bool x_symbol = std::ranges::any_of(symbols, [](std::string_view s) { return s == "X" || s == "x"; });
  if (cost.find('/') != std::string_view::npos || x_symbol) {
    limitations.push_back("hybrid, Phyrexian, or X symbol semantics are not modeled");
  }
  // A symbol counts once however many colors it holds, so {W/U} is one pip. Color letters are
  // matched in upper case.
  const auto colored = std::ranges::count_if(
      symbols, [](std::string_view s) { return s.find_first_of("WUBRG") != std::string_view::npos; });
  // The first colored pip is free: {1}{W}{W}{U} has three and pays for two. The lower limit of
  // zero keeps a colorless cost from counting as minus one pip.
  return std::min(static_cast<double>(std::max<std::ptrdiff_t>(colored - 1, 0)) * settings.colored_pip_penalty,
                  settings.colored_pip_cap);
}

PowerComponent score_cost(std::optional<double> mana_value, const CardFaceFacts* front, const CostSettings& settings,
                          Limitations& limitations) {
  std::vector<std::string> refs{std::string(kManaValueRef), std::string(kManaCostRef)};
  // A non-finite value adds this note and the one for an unknown value below.
  if (mana_value && !std::isfinite(*mana_value)) limitations.push_back("non-finite mana value; treated as unknown");
  if (!mana_value || !std::isfinite(*mana_value)) {
    limitations.push_back("mana value unknown; no zero-cost assumption");
    return component("cost", 0.0, "unknown mana value; neutral cost contribution", std::move(refs));
  }
  // With slope 2 and reference 3, a mana value of 5 gives -4 before the clamp.
  double points =
      std::clamp((settings.reference_mana_value - *mana_value) * settings.slope, settings.min, settings.max);
  if (front == nullptr || !front->mana_cost) {
    limitations.push_back("mana cost text unavailable");
  } else {
    // Subtracted after the clamp, so the pip burden is not absorbed by settings.min or
    // settings.max.
    points -= colored_pip_burden(*front->mana_cost, settings, limitations);
  }
  return component("cost", points, "known mana value and colored-pip burden", std::move(refs));
}

PowerComponent score_body(bool creature, std::optional<double> mana_value, const CardFaceFacts* front,
                          const BodySettings& settings, Limitations& limitations) {
  // Returns without a limitation, since a card that is no creature is not missing a body.
  if (!creature) return component("body", 0.0, "not a creature");
  std::vector<std::string> refs{std::string(kPowerRef), std::string(kToughnessRef), std::string(kManaValueRef)};
  std::optional<double> power;
  std::optional<double> toughness;
  // Power and toughness are used as a pair; with one absent neither is parsed, and the body stays
  // neutral.
  if (front != nullptr && front->power && front->toughness) {
    power = detail::parse_body_number(*front->power);
    toughness = detail::parse_body_number(*front->toughness);
  }
  if (!power || !toughness || !mana_value || !std::isfinite(*mana_value)) {
    limitations.push_back("numeric front-face body or mana value unavailable");
    return component("body", 0.0, "body efficiency unavailable; neutral", std::move(refs));
  }
  // With a mana value multiplier of 2, a multiplier of 1 and no offset, a 3/3 for 3 mana gives (6
  // - 6) * 1 + 0 = 0.
  const double value =
      ((*power + *toughness) - *mana_value * settings.mana_value_multiplier) * settings.multiplier + settings.offset;
  // Tested before the clamp, which would turn an infinity into an ordinary-looking bound and let
  // NaN through.
  if (!std::isfinite(value)) {
    limitations.push_back("body arithmetic exceeded finite range");
    return component("body", 0.0, "body efficiency unavailable; neutral", std::move(refs));
  }
  return component("body", std::clamp(value, settings.min, settings.max), "numeric front-face body efficiency",
                   std::move(refs));
}

bool keyword_listed(const std::vector<std::string>& keywords, std::string_view word) {
  return std::ranges::any_of(
      keywords, [word](const std::string& keyword) { return util::equals_ignoring_ascii_case(keyword, word); });
}

PowerComponent score_evasion(const CardFaceFacts* front, const EvasionSettings& settings) {
  double sum = 0.0;
  if (front != nullptr) {
    // Each keyword adds its points once, even if the list repeats it.
    if (keyword_listed(front->keywords, "flying")) sum += settings.flying;
    if (keyword_listed(front->keywords, "menace")) sum += settings.menace;
    if (keyword_listed(front->keywords, "trample")) sum += settings.trample;
  }
  // The cap applies to the sum: flying 4 and menace 3 under a cap of 5 give 5.
  const double points = std::min(sum, settings.cap);
  if (points > 0.0) return component("evasion", points, "recognized standalone evasion", {std::string(kKeywordsRef)});
  return component("evasion", points, "no supported standalone evasion");
}

// The oracle text lower-cased, with the card's own name read as "this".
std::string prepare_oracle_text(const CardFaceFacts* front, Limitations& limitations) {
  if (front == nullptr || !front->oracle_text) {
    limitations.push_back("oracle text unavailable");
    return {};
  }
  std::string text = util::to_lower_ascii(*front->oracle_text);
  // An empty name would be found at every position without moving the search forward, so the loop
  // below would never end.
  if (front->name.empty()) return text;
  // Lower-cased in the same way as the text, or the name would not be found in it.
  const std::string name = util::to_lower_ascii(front->name);
  std::string replaced;
  std::size_t from = 0;
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, from)) {
    // For a card named Bolt Imp, "bolt imp deals 2 damage" becomes "this deals 2 damage". The
    // search resumes after the name in the original text, so inserted words are not searched
    // again.
    replaced.append(text, from, at - from).append("this");
    from = at + name.size();
  }
  replaced.append(text, from);
  return replaced;
}

// A text-based component: its reason and fact ref follow whether it scored.
PowerComponent text_component(std::string_view rule_id, double points, bool scored, std::string_view scored_reason,
                              std::string_view unscored_reason) {
  if (scored) return component(rule_id, points, scored_reason, {std::string(kOracleRef)});
  return component(rule_id, points, unscored_reason);
}

std::string grade_for(double score, const GradeSettings& grades) {
  // Thresholds are inclusive and tried from the highest down, so they must be in descending order
  // for each grade to be reachable.
  if (score >= grades.a_plus) return "A+";
  if (score >= grades.a) return "A";
  if (score >= grades.b) return "B";
  if (score >= grades.c) return "C";
  if (score >= grades.d) return "D";
  return "F";
}

}  // namespace

PowerAssessment score_intrinsic_power(const CardFacts& facts, const Methodology& m) {
  // Must come before any scoring step: the clamps below need lower bounds that do not exceed their
  // upper bounds.
  if (!validate_methodology(m)) return conservative_result(facts, m);

  // A card without faces is passed on as a null pointer, which every step taking the front face
  // handles.
  const CardFaceFacts* front = facts.faces.empty() ? nullptr : &facts.faces.front();
  Limitations limitations;
  std::vector<PowerComponent> components;
  // Eight components are added for every card, and a ninth when the total has to be clamped.
  components.reserve(9);

  const CardClass card_class = classify(front);
  components.push_back(score_baseline(card_class, m, limitations));
  components.push_back(score_cost(facts.mana_value, front, m.cost, limitations));
  components.push_back(score_body(card_class.creature, facts.mana_value, front, m.body, limitations));
  const std::string text = prepare_oracle_text(front, limitations);
  const detail::OracleSentences oracle(text);
  components.push_back(score_evasion(front, m.evasion));

  const double removal = detail::score_targeted_removal(oracle, m.removal);
  components.push_back(text_component("removal", removal, removal > 0.0,
                                      "recognized targeted removal with qualification",
                                      "no supported targeted removal"));
  const double advantage = detail::score_card_advantage(oracle, m.advantage);
  components.push_back(text_component("advantage", advantage, advantage > 0.0, "recognized immediate card advantage",
                                      "no supported net card advantage"));
  const double material = detail::score_token_material(oracle, m.material);
  components.push_back(text_component("material", material, material > 0.0, "recognized own token material",
                                      "no supported own token material"));
  // The penalty is added like any other points, so it lowers the score by being negative.
  const double narrowness = detail::is_narrow(oracle) ? m.narrowness.penalty : 0.0;
  components.push_back(text_component("narrowness", narrowness, narrowness < 0.0,
                                      "printed conditional support requirement",
                                      "no recognized build-around condition"));

  double sum = 0.0;
  for (const auto& part : components) sum += part.points;
  const double score = std::clamp(sum, m.total_min, m.total_max);
  // The difference becomes a component of its own so that the parts still explain the score: a sum
  // of 60 under a maximum of 55 adds one of -5 points.
  if (std::fabs(score - sum) > std::numeric_limits<double>::epsilon()) {
    components.push_back(component("clamp", score - sum, "bound Quor Power to the documented 1\u201355 scale"));
  }

  PowerAssessment result;
  result.card_key = facts.card_key;
  result.profile_id = m.profile_id;
  result.methodology_version = m.version;
  result.facts_hash = facts.facts_hash;
  result.prior_score = score;
  result.score = score;
  result.grade = grade_for(score, m.grades);
  // Status and coverage read the list before it is moved into the result; a single limitation is
  // enough to change both.
  result.quality.status = limitations.empty() ? "provisional" : "missing_facts";
  result.quality.facts_coverage = limitations.empty() ? "supported" : "partial";
  result.quality.limitations = std::move(limitations);
  result.components = std::move(components);
  return result;
}

}  // namespace quor::draft::power

/*
 * Checks the loading and validation of the power methodology, the record of scoring constants that
 * is built in as JSON text. Some tests load that text unchanged and pin its values and key order.
 * Others parse it, apply one change, dump it and load the result, so that a refusal can be traced
 * to that change. Validation errors are compared by their exact message, which also fixes the
 * order of the checks, while reading errors are searched for a position or a key name. Values that
 * JSON cannot spell are set on a loaded record, which then goes to validation directly.
 */
#include "draft/power/methodology.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace quor::draft::power {
namespace {

using nlohmann::json;

json builtin_json() { return json::parse(embedded_methodology_text()); }

// Loads the built-in methodology with one change applied to its JSON form.
Result<Methodology> load_changed(const std::function<void(json&)>& change) {
  // Parsed afresh on each call, so a change made for one case never reaches the next.
  json document = builtin_json();
  change(document);
  // The dump writes keys in sorted order, not in the order of the built-in text, so a case that
  // loads also shows that the reader does not depend on key order.
  return load_embedded_methodology(document.dump());
}

TEST(Methodology, BuiltInTextReadsToTheDocumentedValues) {
  const auto loaded = load_embedded_methodology(embedded_methodology_text());
  // Ends the test here on failure, because the dereference below needs a loaded value.
  ASSERT_TRUE(loaded) << loaded.error();
  const Methodology& m = *loaded;
  EXPECT_EQ(m.version, "quor-power-v1");
  EXPECT_EQ(m.profile_id, "limited-reference");
  EXPECT_EQ(m.neutral_base, 28.0);
  EXPECT_EQ(m.creature_base, 28.0);
  EXPECT_EQ(m.noncreature_base, 18.0);
  EXPECT_EQ(m.land_base, 24.0);
  EXPECT_EQ(m.cost.slope, 2.0);
  EXPECT_EQ(m.cost.reference_mana_value, 3.0);
  EXPECT_EQ(m.cost.min, -6.0);
  EXPECT_EQ(m.cost.max, 4.0);
  EXPECT_EQ(m.cost.colored_pip_penalty, 1.5);
  EXPECT_EQ(m.cost.colored_pip_cap, 4.0);
  EXPECT_EQ(m.body.multiplier, 3.0);
  EXPECT_EQ(m.body.mana_value_multiplier, 2.0);
  EXPECT_EQ(m.body.offset, 0.0);
  EXPECT_EQ(m.body.min, -9.0);
  EXPECT_EQ(m.body.max, 9.0);
  EXPECT_EQ(m.evasion.flying, 4.0);
  EXPECT_EQ(m.evasion.menace, 2.0);
  EXPECT_EQ(m.evasion.trample, 1.0);
  EXPECT_EQ(m.evasion.cap, 5.0);
  EXPECT_EQ(m.removal.unconditional, 14.0);
  EXPECT_EQ(m.removal.qualified, 8.0);
  EXPECT_EQ(m.advantage.draw_one, 3.0);
  EXPECT_EQ(m.advantage.draw_two, 5.0);
  EXPECT_EQ(m.advantage.draw_three, 7.0);
  EXPECT_EQ(m.material.token, 4.0);
  EXPECT_EQ(m.material.multi_token_count, 2.0);
  EXPECT_EQ(m.material.cap, 8.0);
  EXPECT_EQ(m.narrowness.penalty, -4.0);
  EXPECT_EQ(m.total_min, 1.0);
  EXPECT_EQ(m.total_max, 55.0);
  EXPECT_EQ(m.grades.a_plus, 50.0);
  EXPECT_EQ(m.grades.a, 45.0);
  EXPECT_EQ(m.grades.b, 35.0);
  EXPECT_EQ(m.grades.c, 25.0);
  EXPECT_EQ(m.grades.d, 15.0);
  EXPECT_EQ(m.fusion.delta_cap, 12.0);
  EXPECT_EQ(m.fusion.score_min, 1.0);
  EXPECT_EQ(m.fusion.score_max, 55.0);
  EXPECT_EQ(m.fusion.gih_prior_games, 300.0);
  EXPECT_EQ(m.fusion.disagreement_threshold, 8.0);
  // Exact comparison works for a fraction because the decimal in the text and the literal here
  // round to the same double; no arithmetic happens in between.
  EXPECT_EQ(m.fusion.statistical_cap, 0.30);
  EXPECT_EQ(m.fusion.expert_cap, 0.10);
  EXPECT_EQ(m.fusion.combined_cap, 0.40);
  // A whole number, unlike the figures above; the strict reader refuses 100.0 in its place.
  EXPECT_EQ(m.fusion.eligibility_games, 100u);
}

TEST(Methodology, BuiltInTextKeepsTheRecordFieldOrder) {
  // nlohmann sorts keys, so the order is read off the text itself.
  const std::string text(embedded_methodology_text());
  // The quotes are part of each search string. Without them "creature_base" would also match
  // inside "noncreature_base".
  const char* order[] = {"\"version\"", "\"profile_id\"", "\"neutral_base\"", "\"creature_base\"",
                         "\"noncreature_base\"", "\"land_base\"", "\"cost\"", "\"body\"", "\"evasion\"",
                         "\"removal\"", "\"advantage\"", "\"material\"", "\"narrowness\"", "\"total_min\"",
                         "\"total_max\"", "\"grades\"", "\"fusion\""};
  // Zero works as the start because the text opens with a brace, so even the first key lies past
  // position 0.
  std::size_t last = 0;
  for (const char* key : order) {
    const std::size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }
  // The newline straight after 100 leaves no room for a fraction or a comma, so the figure is
  // written whole and stands last in its record.
  EXPECT_NE(text.find("\"eligibility_games\": 100\n"), std::string::npos);
}

// One row of the validation table: the change goes to a fresh copy of the built-in JSON, and the
// message has to match the load's error exactly.
struct ValidationCase {
  const char* name;
  std::function<void(json&)> change;
  const char* message;  // nullptr: passes
};

TEST(Methodology, ValidationReportsTheFirstFailingCheck) {
  constexpr const char* kIdentity = "methodology identity must be Quor Power v1 limited-reference";
  constexpr const char* kExtreme = "methodology contains non-finite or extreme value";
  constexpr const char* kBounds = "component bounds must be ordered";
  constexpr const char* kFusion = "fusion bounds are invalid";
  // The range is written with an en dash, not a hyphen, and the comparison is byte for byte.
  constexpr const char* kTotal = "total bounds must be ordered and within 1\u201355";
  constexpr const char* kGrades = "grade thresholds must descend";
  // Rows that break several rules pin the order of the checks: identity before magnitude,
  // magnitude before fusion, component bounds before fusion and total. Others sit on an edge:
  // 1000000 passes and 1000000.5 does not, a total range of 1 to 1 passes, and equal neighbouring
  // grades count as descending. The statistical and expert caps must fit together under the
  // combined cap: 0.30 + 0.10 fits 0.40 but not 0.39. Negative zero passes because it does not
  // compare as less than zero.
  const ValidationCase cases[] = {
      {"version case", [](json& m) { m["version"] = "Quor-power-v1"; }, kIdentity},
      {"profile", [](json& m) { m["profile_id"] = "limited"; }, kIdentity},
      {"identity before extreme", [](json& m) { m["version"] = "x"; m["land_base"] = 2e6; }, kIdentity},
      {"neutral at the limit", [](json& m) { m["neutral_base"] = 1000000; }, nullptr},
      {"neutral past the limit", [](json& m) { m["neutral_base"] = 1000000.5; }, kExtreme},
      {"slope at the negative limit", [](json& m) { m["cost"]["slope"] = -1000000; }, nullptr},
      {"fusion float extreme", [](json& m) { m["fusion"]["expert_cap"] = -2e6; }, kExtreme},
      {"cost bounds", [](json& m) { m["cost"]["min"] = 5; m["cost"]["max"] = 4; }, kBounds},
      {"bounds before fusion and total",
       [](json& m) { m["body"]["min"] = 10; m["fusion"]["delta_cap"] = 1; m["total_min"] = 0; }, kBounds},
      {"delta cap", [](json& m) { m["fusion"]["delta_cap"] = 12.5; }, kFusion},
      {"disagreement", [](json& m) { m["fusion"]["disagreement_threshold"] = 7; }, kFusion},
      {"prior games", [](json& m) { m["fusion"]["gih_prior_games"] = 299; }, kFusion},
      {"eligibility", [](json& m) { m["fusion"]["eligibility_games"] = 101; }, kFusion},
      {"statistical cap", [](json& m) { m["fusion"]["statistical_cap"] = 0.31; }, kFusion},
      {"negative expert cap", [](json& m) { m["fusion"]["expert_cap"] = -0.01; }, kFusion},
      {"caps exceed combined", [](json& m) { m["fusion"]["combined_cap"] = 0.39; }, kFusion},
      {"score range", [](json& m) { m["fusion"]["score_min"] = 40; m["fusion"]["score_max"] = 30; }, kFusion},
      {"combined cap 0.4", [](json& m) { m["fusion"]["combined_cap"] = 0.4; }, nullptr},
      {"negative zero cap", [](json& m) { m["fusion"]["expert_cap"] = -0.0; }, nullptr},
      {"total min below 1", [](json& m) { m["total_min"] = 0.5; }, kTotal},
      {"total max above 55", [](json& m) { m["total_max"] = 56; }, kTotal},
      {"total reversed", [](json& m) { m["total_min"] = 40; m["total_max"] = 30; }, kTotal},
      {"total single point", [](json& m) { m["total_min"] = 1; m["total_max"] = 1; }, nullptr},
      {"equal grades", [](json& m) { m["grades"] = {50, 45, 45, 25, 15}; }, nullptr},
      {"rising grade", [](json& m) { m["grades"] = {50, 45, 46, 25, 15}; }, kGrades},
  };
  for (const auto& c : cases) {
    const auto loaded = load_changed(c.change);
    if (c.message == nullptr) {
      EXPECT_TRUE(loaded) << c.name << ": " << loaded.error();
    } else {
      // A row that loads when it should be refused ends the whole test, as there is no error to
      // compare.
      ASSERT_FALSE(loaded) << c.name;
      EXPECT_EQ(loaded.error(), c.message) << c.name;
    }
  }
}

// JSON has no spelling for NaN or infinity, and nlohmann dumps both as null, so these values are
// put into the loaded record and validated without a round trip through text.
TEST(Methodology, ValidationRejectsNonFiniteValues) {
  auto methodology = load_embedded_methodology(embedded_methodology_text());
  ASSERT_TRUE(methodology);
  methodology->body.offset = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(validate_methodology(*methodology).error(), "methodology contains non-finite or extreme value");
  // Put back to the built-in value, so that the infinity below is the one bad value left.
  methodology->body.offset = 0.0;
  // Minus infinity in the lowest grade keeps the thresholds descending, so the grade check would
  // have nothing to object to.
  methodology->grades.d = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(validate_methodology(*methodology).error(), "methodology contains non-finite or extreme value");
}

TEST(Methodology, StrictReadingErrorsCarryAPosition) {
  // Unknown and missing keys, at the top level and inside a record, then values of the wrong type.
  // The removal record has two positions, so arrays of one and of three elements are both refused.
  const std::function<void(json&)> changes[] = {
      [](json& m) { m["extra"] = 1; },
      [](json& m) { m["cost"]["extra"] = 1; },
      [](json& m) { m.erase("land_base"); },
      [](json& m) { m["grades"].erase("d"); },
      [](json& m) { m["fusion"]["eligibility_games"] = 100.0; },
      [](json& m) { m["fusion"]["eligibility_games"] = -100; },
      [](json& m) { m["version"] = 1; },
      [](json& m) { m["neutral_base"] = nullptr; },
      [](json& m) { m["removal"] = {14}; },
      [](json& m) { m["removal"] = {14, 8, 1}; },
  };
  for (const auto& change : changes) {
    const auto loaded = load_changed(change);
    ASSERT_FALSE(loaded);
    // The validation messages above contain no position, so finding one shows that the reader
    // refused the document before validation.
    EXPECT_NE(loaded.error().find(" at line "), std::string::npos) << loaded.error();
  }
}

TEST(Methodology, StrictReadingNamesTheProblem) {
  // The error has to name both the key that was found and the one that the record accepts.
  const auto unknown = load_changed([](json& m) { m["narrowness"]["penality"] = -4; });
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("penality"), std::string::npos) << unknown.error();
  EXPECT_NE(unknown.error().find("penalty"), std::string::npos) << unknown.error();

  const std::string text(embedded_methodology_text());
  // A JSON object in memory cannot hold a key twice, so the repeat is spliced in as text: cut at
  // the last brace, append a second member, close again. Its value equals the built-in one, so the
  // repetition itself is what gets refused.
  const std::string twice = text.substr(0, text.rfind('}')) + ", \"total_min\": 1.0}";
  const auto repeated = load_embedded_methodology(twice);
  ASSERT_FALSE(repeated);
  EXPECT_NE(repeated.error().find("total_min"), std::string::npos) << repeated.error();

  // A complete document followed by anything but white space is refused too.
  const auto trailing = load_embedded_methodology(text + " x");
  EXPECT_FALSE(trailing);
}

TEST(Methodology, RecordsReadAsPositionalArraysAndIntegersAsFloats) {
  const auto loaded = load_changed([](json& m) {
    m["removal"] = {14, 8};
    // Elements fill the fields in declared order, a_plus first, so the fourth one, 25, becomes the
    // threshold for c.
    m["grades"] = {50, 45, 35, 25, 15};
    // Dumped as 2 without a fraction, which a floating-point field accepts.
    m["cost"]["slope"] = 2;
  });
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->removal.unconditional, 14.0);
  EXPECT_EQ(loaded->removal.qualified, 8.0);
  EXPECT_EQ(loaded->grades.c, 25.0);
  EXPECT_EQ(loaded->cost.slope, 2.0);
}

}  // namespace
}  // namespace quor::draft::power

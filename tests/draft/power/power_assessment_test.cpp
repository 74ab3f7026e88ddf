/*
 * Checks how a power assessment turns into JSON. One test compares a complete converted result,
 * taken from the scorer's fallback for an unusable methodology; the other fills an assessment by
 * hand to reach empty lists, fractions and a value that JSON cannot hold.
 */
#include "draft/power/power_assessment.h"

#include <gtest/gtest.h>

#include <limits>

#include "draft/power/intrinsic_scorer.h"

namespace quor::draft::power {
namespace {

using nlohmann::json;

TEST(PowerAssessmentJson, ConservativeResultConvertsWithEveryField) {
  auto methodology = *load_embedded_methodology(embedded_methodology_text());
  // Another profile fails the identity check, so the scorer returns its neutral result of 28
  // whatever the facts hold. That is why a key and a hash are enough below.
  methodology.profile_id = "other";
  cards::CardFacts facts;
  facts.card_key = "k";
  facts.facts_hash = "h";
  const json value = to_json_value(score_intrinsic_power(facts, methodology));
  const json expected = json::parse(R"({
    "card_key": "k", "facts_hash": "h", "grade": "C", "methodology_version": "quor-power-v1",
    "prior_score": 28.0, "profile_id": "other", "score": 28.0,
    "quality": {"disagreement": null, "facts_coverage": "unavailable",
                "limitations": ["invalid methodology; conservative neutral prior"],
                "observed": false, "proxy": false, "status": "missing_facts"},
    "components": [{"fact_refs": [], "points": 28.0,
                    "reason": "invalid methodology; conservative neutral prior", "rule_id": "invalid_methodology"}]
  })");
  // This comparison would take 28 and 28.0 as equal; the dump below shows that the fraction is
  // written.
  EXPECT_EQ(value, expected);
  // Written in ascending byte order of the keys, whatever the insertion order.
  EXPECT_TRUE(value.dump().starts_with(R"({"card_key":"k","components":[{"fact_refs":[],"points":28.0,)"))
      << value.dump();
}

TEST(PowerAssessmentJson, EmptyListsStayAndNumbersKeepFractions) {
  PowerAssessment assessment;
  assessment.score = 30.5;
  assessment.prior_score = std::numeric_limits<double>::quiet_NaN();
  assessment.quality.disagreement = 2.25;
  assessment.components = {{"cost", -1.5, "r", {}}};
  const json value = to_json_value(assessment);
  EXPECT_EQ(value["score"].get<double>(), 30.5);
  EXPECT_TRUE(value["score"].is_number_float());
  // nlohmann keeps a NaN double as a number until it is dumped, so null here means that the
  // conversion replaced it.
  EXPECT_TRUE(value["prior_score"].is_null());
  EXPECT_EQ(value["quality"]["disagreement"].get<double>(), 2.25);
  // An empty array does not equal null, so an empty list has to stay a list.
  EXPECT_EQ(value["quality"]["limitations"], json::array());
  EXPECT_EQ(value["components"][0]["fact_refs"], json::array());
  EXPECT_EQ(value["components"][0]["points"].get<double>(), -1.5);
}

}  // namespace
}  // namespace quor::draft::power

#include "draft/power/provisional_prior.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace quor::draft::power {
namespace {

Rating rating_with(std::string name, std::string color, std::string rarity, std::vector<std::string> types) {
  Rating rating;
  rating.mtga_id = 7;
  rating.name = std::move(name);
  rating.color = std::move(color);
  rating.rarity = std::move(rarity);
  rating.types = std::move(types);
  return rating;
}

TEST(ProvisionalPrior, WithoutARatingTheCardIsKnownByItsIdAlone) {
  const auto facts = detail::provisional_card_facts(87131, std::nullopt, "LCI");
  EXPECT_EQ(facts.card_key, "arena:87131");
  EXPECT_EQ(facts.arena_ids, std::vector<uint32_t>{87131});
  EXPECT_EQ(facts.name, "Arena card 87131");
  EXPECT_EQ(facts.set, "LCI");
  EXPECT_EQ(facts.layout, "normal");
  EXPECT_EQ(facts.rarity, "common");
  EXPECT_TRUE(facts.colors.empty());
  EXPECT_FALSE(facts.mana_value);
  ASSERT_EQ(facts.faces.size(), 1u);
  EXPECT_EQ(facts.faces[0].name, "Arena card 87131");
  EXPECT_FALSE(facts.faces[0].type_line);
  EXPECT_FALSE(facts.faces[0].mana_cost);
  EXPECT_FALSE(facts.faces[0].oracle_text);
  EXPECT_EQ(facts.source_snapshot_id, "provisional-static-facts");
  EXPECT_EQ(facts.facts_hash, std::string(64, '0'));

  const auto entry = provisional_power_assessment(87131, std::nullopt, "LCI");
  EXPECT_EQ(entry, (RatingSourceEntry{"Quor Power provisional static-facts prior", "C", 28.0, false, false}));
}

TEST(ProvisionalPrior, FactsComeFromTheRatingRecord) {
  const auto facts =
      detail::provisional_card_facts(7, rating_with(" Otter ", "WUB", "rare", {"Creature - Otter", "Wizard"}), " ");
  EXPECT_EQ(facts.name, " Otter ");  // kept as given, not trimmed
  EXPECT_EQ(facts.set, "UNKNOWN");
  EXPECT_EQ(facts.rarity, "rare");
  EXPECT_EQ(facts.colors, (std::vector<std::string>{"W", "U", "B"}));
  EXPECT_EQ(facts.faces[0].type_line, "Creature - Otter Wizard");

  const auto blank = detail::provisional_card_facts(7, rating_with("  ", "", " ", {"", " "}), "set");
  EXPECT_EQ(blank.name, "Arena card 7");
  EXPECT_EQ(blank.set, "set");
  EXPECT_EQ(blank.rarity, "common");
  EXPECT_TRUE(blank.colors.empty());
  EXPECT_FALSE(blank.faces[0].type_line);

  EXPECT_FALSE(detail::provisional_card_facts(7, rating_with("X", "", "", {}), "LCI").faces[0].type_line);
}

TEST(ProvisionalPrior, TheTypeLineDecidesTheScore) {
  struct Case {
    std::vector<std::string> types;
    double score;
    const char* grade;
  };
  // No mana value and no rules text: only the baseline counts.
  const Case cases[] = {
      {{"Creature - Otter Wizard"}, 28, "C"}, {{"Instant"}, 18, "D"}, {{"Land"}, 24, "D"}, {{}, 28, "C"}};
  for (const auto& c : cases) {
    const auto entry = provisional_power_assessment(7, rating_with("Otter", "U", "common", c.types), "BLB");
    EXPECT_EQ(entry.base_score, c.score);
    EXPECT_EQ(entry.grade, c.grade);
    EXPECT_EQ(entry.source, "Quor Power provisional static-facts prior");
    EXPECT_FALSE(entry.proxy);
    EXPECT_FALSE(entry.observed);
  }
}

// The memo answers what the assessment itself answers, for a card met again and for one
// whose record or set changed since (each such change makes a different score or grade
// here, so an answer kept too long shows).
TEST(ProvisionalPrior, TheMemoAnswersAsTheAssessmentDoes) {
  struct Step {
    const char* what;
    uint32_t id;
    std::optional<Rating> rating;
    const char* set;
  };
  const Rating creature = rating_with("Otter", "U", "common", {"Creature - Otter Wizard"});
  const Rating instant = rating_with("Otter", "U", "common", {"Instant"});
  const Step steps[] = {
      {"first met", 7, creature, "BLB"},
      {"met again", 7, creature, "BLB"},
      {"its record changed", 7, instant, "BLB"},
      {"its record gone", 7, std::nullopt, "BLB"},
      {"its set changed", 7, std::nullopt, ""},
      {"another card", 8, instant, "BLB"},
      {"the first again", 7, creature, "BLB"},
  };
  ProvisionalPriorMemo memo;
  for (const Step& step : steps) {
    EXPECT_EQ(memo.assess(step.id, step.rating, step.set), provisional_power_assessment(step.id, step.rating, step.set))
        << step.what;
  }
  EXPECT_EQ(memo.size(), 2u);
  memo.clear();
  EXPECT_EQ(memo.size(), 0u);
}

}  // namespace
}  // namespace quor::draft::power

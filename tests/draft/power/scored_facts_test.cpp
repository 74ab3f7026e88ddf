#include "draft/power/scored_facts.h"

#include <gtest/gtest.h>

#include <vector>

#include "draft/power/power_ratings.h"

namespace quor::draft::power::detail {
namespace {

Methodology builtin_methodology() { return *load_embedded_methodology(embedded_methodology_text()); }

// Every built-in card (one id each), an id no facts list, and a repeated id; observations
// for some of them.
struct Request {
  std::vector<uint32_t> ids;
  RatingSourceEntries observations;
};

Request whole_lci_request() {
  Request request;
  for (const auto& facts : cards::load_lci_facts_bundle()->cards) request.ids.push_back(facts.arena_ids.front());
  request.observations[request.ids[0]] = {"17Lands LCI PremierDraft", "B", 55.0, false, true};
  request.observations[request.ids[5]] = {"17Lands LCI PremierDraft (alternate printing)", "C", 50.0, true, true};
  request.ids.push_back(1);
  request.ids.push_back(request.ids[5]);
  return request;
}

TEST(ScoredFacts, BuiltInCardsGiveTheCatalogOfScoringOnTheCall) {
  const auto& builtin = cards::load_lci_facts_bundle();
  ASSERT_TRUE(builtin) << builtin.error();
  ASSERT_NE(builtin_lci_scored_facts(), nullptr);
  const Request request = whole_lci_request();
  const Result<cards::FactsBundle> copy = builtin;  // not the built-in bundle itself: scored on the call

  for (const RatingSourceEntries& observations : {request.observations, RatingSourceEntries{}}) {
    const auto kept = power_ratings_for_set("lci", "PremierDraft", request.ids, observations);
    ASSERT_TRUE(kept) << kept.error();
    const auto scored_now =
        lci_facts_power_ratings(copy, "lci", "PremierDraft", request.ids, observations, builtin_methodology());
    ASSERT_TRUE(scored_now) << scored_now.error();
    EXPECT_EQ(*kept, *scored_now);
    // A second call gives the same again: nothing a call adds stays behind.
    EXPECT_EQ(*power_ratings_for_set("lci", "PremierDraft", request.ids, observations), *kept);
  }
}

TEST(ScoredFacts, AnotherMethodologyScoresOnTheCall) {
  const auto& builtin = cards::load_lci_facts_bundle();
  ASSERT_TRUE(builtin) << builtin.error();
  Methodology changed = builtin_methodology();
  changed.creature_base = 40.0;
  const Request request = whole_lci_request();
  const Result<cards::FactsBundle> copy = builtin;

  const auto with_builtin_facts =
      lci_facts_power_ratings(builtin, "LCI", "PremierDraft", request.ids, request.observations, changed);
  ASSERT_TRUE(with_builtin_facts) << with_builtin_facts.error();
  EXPECT_EQ(*with_builtin_facts,
            *lci_facts_power_ratings(copy, "LCI", "PremierDraft", request.ids, request.observations, changed));
  EXPECT_NE(with_builtin_facts->catalog_revision,
            power_ratings_for_set("LCI", "PremierDraft", request.ids, request.observations)->catalog_revision);
}

TEST(ScoredFacts, KeepsEachCardsValidityAndLetsTheLaterCardWin) {
  cards::FactsBundle bundle;
  bundle.set = "LCI";
  bundle.cards.resize(2);
  for (auto& facts : bundle.cards) {
    facts.card_key = "key";
    facts.name = "Name";
    facts.set = "LCI";
    facts.layout = "normal";
    facts.rarity = "common";
    facts.source_snapshot_id = "snapshot";
    facts.facts_hash = std::string(64, 'a');
    facts.faces.emplace_back().name = "Name";
  }
  bundle.cards[0].arena_ids = {5, 6};
  bundle.cards[1].arena_ids = {5};
  bundle.cards[1].faces.clear();
  const Methodology methodology = builtin_methodology();
  const ScoredFacts scored(bundle, methodology);

  ASSERT_NE(scored.find(5), nullptr);
  EXPECT_EQ(scored.find(5)->valid.error(), "faces must contain at least one explicit face");
  ASSERT_NE(scored.find(6), nullptr);
  EXPECT_TRUE(scored.find(6)->valid);
  EXPECT_EQ(scored.find(6)->entry.source, "Quor provisional static-facts prior (snapshot)");
  EXPECT_TRUE(scored.find(6)->evidence->at("observation").is_null());
  EXPECT_EQ(scored.find(7), nullptr);

  EXPECT_TRUE(scored.holds(bundle, methodology));
  const cards::FactsBundle equal_copy = bundle;
  EXPECT_FALSE(scored.holds(equal_copy, methodology));
  Methodology changed = methodology;
  changed.grades.d = 14.0;
  EXPECT_FALSE(scored.holds(bundle, changed));
}

}  // namespace
}  // namespace quor::draft::power::detail

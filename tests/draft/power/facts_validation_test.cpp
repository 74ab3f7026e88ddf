/*
 * Checks that card facts are refused with the right message, and that the built-in LCI facts pass
 * the same validation. The table test starts each row from a valid record, breaks it with a small
 * change and compares the outcome with the expected message. Since a record may break several
 * rules at once, the order of the checks is part of what is tested.
 */
#include "draft/power/facts_validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace quor::draft::power {
namespace {

// Must satisfy every check by itself; otherwise an earlier failure would hide the one that a row
// means to cause.
cards::CardFacts valid_facts() {
  cards::CardFacts facts;
  facts.card_key = "key";
  facts.arena_ids = {5, 6};
  facts.name = "Name";
  facts.set = "LCI";
  facts.layout = "normal";
  facts.rarity = "common";
  facts.mana_value = 2.0;
  cards::CardFaceFacts face;
  face.name = "Name";
  facts.faces = {face};
  facts.source_snapshot_id = "snapshot";
  facts.facts_hash = std::string(64, 'f');
  return facts;
}

TEST(CardFactsValidation, FirstFailingCheckGivesTheMessage) {
  using Facts = cards::CardFacts;
  struct Case {
    const char* name;
    std::function<void(Facts&)> change;
    const char* message;  // nullptr: valid
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // "key before name" breaks two rules and expects the message of the earlier one. Blank covers
  // Unicode spaces such as U+3000 and U+00A0, not just ASCII. Negative zero passes because -0.0 is
  // not less than 0, whereas NaN also fails "less than 0" and so needs the finite check.
  const Case cases[] = {
      {"valid", [](Facts&) {}, nullptr},
      {"blank key", [](Facts& f) { f.card_key = " \u3000\t"; }, "card_key must not be empty"},
      {"key before name", [](Facts& f) { f.card_key = ""; f.name = ""; }, "card_key must not be empty"},
      {"blank name", [](Facts& f) { f.name = "\n"; }, "name and set must not be empty"},
      {"blank set", [](Facts& f) { f.set = ""; }, "name and set must not be empty"},
      {"blank layout", [](Facts& f) { f.layout = " "; }, "layout and rarity must not be empty"},
      {"blank rarity", [](Facts& f) { f.rarity = ""; }, "layout and rarity must not be empty"},
      {"blank snapshot", [](Facts& f) { f.source_snapshot_id = "\u00a0"; }, "source_snapshot_id must not be empty"},
      {"upper-case hash", [](Facts& f) { f.facts_hash[10] = 'A'; }, "facts_hash must be lowercase SHA-256 hex"},
      {"short hash", [](Facts& f) { f.facts_hash.pop_back(); }, "facts_hash must be lowercase SHA-256 hex"},
      {"long hash", [](Facts& f) { f.facts_hash.push_back('0'); }, "facts_hash must be lowercase SHA-256 hex"},
      {"non-hex hash", [](Facts& f) { f.facts_hash[0] = 'g'; }, "facts_hash must be lowercase SHA-256 hex"},
      {"negative zero", [](Facts& f) { f.mana_value = -0.0; }, nullptr},
      {"no mana value", [](Facts& f) { f.mana_value.reset(); }, nullptr},
      {"negative", [](Facts& f) { f.mana_value = -0.5; }, "mana_value must be finite and non-negative"},
      {"nan", [nan](Facts& f) { f.mana_value = nan; }, "mana_value must be finite and non-negative"},
      {"infinite", [inf](Facts& f) { f.mana_value = inf; }, "mana_value must be finite and non-negative"},
      {"repeated id", [](Facts& f) { f.arena_ids = {5, 5}; }, "arena_ids must contain unique non-zero verified IDs"},
      {"zero id", [](Facts& f) { f.arena_ids = {0}; }, "arena_ids must contain unique non-zero verified IDs"},
      {"no ids", [](Facts& f) { f.arena_ids.clear(); }, nullptr},
      {"no faces", [](Facts& f) { f.faces.clear(); }, "faces must contain at least one explicit face"},
      {"blank back face", [](Facts& f) { f.faces.emplace_back().name = " "; }, "face name must not be empty"},
      {"unchecked fields", [](Facts& f) { f.colors = {"?"}; f.faces[0].keywords = {""}; }, nullptr},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row keeps one change from leaking into the next.
    Facts facts = valid_facts();
    c.change(facts);
    const Status status = validate_card_facts(facts);
    if (c.message == nullptr) {
      // The streamed error() is evaluated only when the expectation fails, so it is not read from
      // a successful status.
      EXPECT_TRUE(status) << c.name << ": " << status.error();
    } else {
      // ASSERT leaves the test here if validation passed, so error() below is read only from a
      // failed status.
      ASSERT_FALSE(status) << c.name;
      EXPECT_EQ(status.error(), c.message) << c.name;
    }
  }
}

TEST(CardFactsValidation, BuiltInLciFactsAreValid) {
  const auto& bundle = cards::load_lci_facts_bundle();
  ASSERT_TRUE(bundle) << bundle.error();
  // Guards the loop below, which would pass without checking anything on an empty bundle.
  EXPECT_EQ(bundle->cards.size(), 286u);
  for (const auto& facts : bundle->cards) EXPECT_TRUE(validate_card_facts(facts)) << facts.name;
}

}  // namespace
}  // namespace quor::draft::power

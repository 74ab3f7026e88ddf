#include "draft/advisor/lci_metadata.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "cards/card_facts.h"
#include "draft/advisor/lci_notes.h"

namespace quor::draft::advisor {
namespace {

TEST(LciMetadata, BuiltInTableHoldsTheSetsDraftCards) {
  const Meta& meta = lci_metadata();
  ASSERT_EQ(meta.cards.size(), 286u);

  const auto& bundle = cards::load_lci_facts_bundle();
  ASSERT_TRUE(bundle.has_value()) << bundle.error();
  std::set<uint32_t> bundle_ids;
  for (const auto& card : bundle->cards) bundle_ids.insert(card.arena_ids.begin(), card.arena_ids.end());
  std::set<uint32_t> table_ids;
  for (const auto& [id, fact] : meta.cards) table_ids.insert(id);
  EXPECT_EQ(table_ids, bundle_ids);

  std::size_t without_cost = 0, joined_types = 0, joined_texts = 0;
  for (const auto& [id, fact] : meta.cards) {
    if (fact.mana_value == 0.0) {
      ++without_cost;
      EXPECT_NE(fact.type_front.find("land"), std::string::npos) << id;
    }
    joined_types += fact.type_line.find(" // ") != std::string::npos;
    joined_texts += fact.oracle_text.find(" // ") != std::string::npos;
  }
  EXPECT_EQ(without_cost, 19u);
  EXPECT_EQ(joined_types, 36u);
  EXPECT_EQ(joined_texts, 35u);

  const Fact& bricks = meta.cards.at(87136);  // Clay-Fired Bricks // Cosmium Kiln
  EXPECT_EQ(bricks.type_line, "Artifact // Artifact");
  EXPECT_EQ(bricks.mana_value, 2.0);
  EXPECT_EQ(bricks.oracle_front.find("cosmium kiln"), std::string::npos);
}

TEST(LciMetadata, FirstUseFromManyThreadsSeesOneTable) {
  std::vector<const Meta*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &lci_metadata(); });
  for (std::thread& thread : threads) thread.join();
  for (const Meta* meta : seen) EXPECT_EQ(meta, seen.front());
}

TEST(LciMetadata, ReaderNamesTheFailingRecord) {
  const auto ok = parse_lci_metadata(
      R"({"set":"LCI","attribution":"x","cards":{"7":{"type_line":"Creature \u2014 Dinosaur // Land","oracle_text":"Descend 4 // Back","mana_value":3,"keywords":["A"],"image":"u"},"8":{"type_line":"Land","oracle_text":""}}})");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->cards.at(7).mana_value, 3.0);
  EXPECT_EQ(ok->cards.at(7).type_front, "creature \u2014 dinosaur");
  EXPECT_EQ(ok->cards.at(7).oracle_front, "descend 4");
  EXPECT_EQ(ok->cards.at(8).mana_value, 0.0);

  struct Case {
    const char* text;
    const char* expected_in_error;
  };
  const Case cases[] = {
      {R"({"cards":{"7":{"type_line":"Land"}}})", "oracle_text"},
      {R"({"cards":{"7":{"type_line":5,"oracle_text":""}}})", "string"},
      {R"({"cards":{"x7":{"type_line":"Land","oracle_text":""}}})", "x7"},
      {R"({"cards":{"4294967296":{"type_line":"Land","oracle_text":""}}})", "4294967296"},
      {R"({"cards":{"7":{"type_line":"A","oracle_text":""},"7":{"type_line":"B","oracle_text":""}}})", "7"},
      {R"({"cards":{"7":{"type_line":"A","type_line":"B","oracle_text":""}}})", "type_line"},
      {R"({"cards":{},"cards":{}})", "cards"},
      {R"({"cards":[]})", "expected a map"},
      {R"({"cards":{},"set":"LCI","set":"LCI"})", "set"},
      {R"({"cards":{"7":{"type_line":"A","oracle_text":"","image":"a","image":"b"}}})", "image"},
      {R"([])", "struct Meta"},
      {R"({"cards":{"7":[]}})", "struct Fact"},
      {R"({})", "cards"},
  };
  for (const Case& c : cases) {
    const auto result = parse_lci_metadata(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_NE(result.error().find(c.expected_in_error), std::string::npos) << c.text << " gave " << result.error();
  }
}

TEST(LciCardAttrs, ManaValueAndFrontFaceCreature) {
  const CardAttrsMap attrs = lci_card_attrs();
  EXPECT_EQ(attrs.size(), 286u);
  EXPECT_TRUE(attrs.at(87206).creature);    // Merfolk Cave-Diver
  EXPECT_FALSE(attrs.at(87136).creature);   // an artifact that crafts into a creature-less back face
  EXPECT_FALSE(attrs.at(87276).creature);   // Visage of Dread: its creature is the back face
  EXPECT_EQ(attrs.at(87276).mana_value, lci_metadata().cards.at(87276).mana_value);
}

}  // namespace
}  // namespace quor::draft::advisor

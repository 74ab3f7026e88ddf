#pragma once

// Real LCI cards for the deck-builder tests: the built-in LCI facts (data/lci/facts_bundle.json)
// as card-cache rows and as review facts, and pools of them built through build_pool_cards.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "cards/card_cache.h"
#include "cards/card_facts.h"
#include "cards/card_text.h"
#include "draft/advisor/build_records.h"
#include "support/temp_dir.h"

namespace quor::draft::advisor::testing {

inline const cards::FactsBundle& lci_bundle() {
  const auto& bundle = cards::load_lci_facts_bundle();
  if (!bundle) throw std::runtime_error(bundle.error());
  return *bundle;
}

inline const cards::CardFacts& lci_card(std::string_view name) {
  for (const cards::CardFacts& card : lci_bundle().cards) {
    if (card.name == name) return card;
  }
  throw std::runtime_error("no LCI card named " + std::string(name));
}

// The review fact the card service would give: both faces' costs and rules texts joined.
inline cards::CardReviewFact lci_review_fact(const cards::CardFacts& card) {
  cards::CardReviewFact fact;
  fact.name = card.name;
  fact.schema_version = cards::kReviewFactSchemaVersion;
  fact.mana_value = static_cast<float>(card.mana_value.value_or(0.0));
  for (const cards::CardFaceFacts& face : card.faces) {
    std::string cost = face.mana_cost.value_or("");
    if (!cost.empty()) fact.mana_cost += (fact.mana_cost.empty() ? "" : " // ") + cost;
    if (face.oracle_text) fact.oracle_text += (fact.oracle_text.empty() ? "" : "\n") + *face.oracle_text;
    fact.keywords.insert(fact.keywords.end(), face.keywords.begin(), face.keywords.end());
  }
  return fact;
}

// Every LCI card's review fact, by name key.
inline const cards::ReviewFactMap& lci_facts() {
  static const cards::ReviewFactMap facts = [] {
    cards::ReviewFactMap map;
    for (const cards::CardFacts& card : lci_bundle().cards) map[cards::card_name_key(card.name)] = lci_review_fact(card);
    return map;
  }();
  return facts;
}

// One pool line: a real card, its copies and the power the catalog gives it.
struct PoolLine {
  std::string_view name;
  uint32_t copies = 1;
  double power = 30.0;
};

// A card cache holding a row per card, as the game's database import would write it.
class LciCardCache {
 public:
  LciCardCache() {
    auto db = cards::ensure_card_cache_schema(dir_ / "cards.sqlite");
    if (!db) throw std::runtime_error(db.error());
    db_.emplace(std::move(*db));
  }

  uint32_t add(const cards::CardFacts& card) {
    SQLite::Statement insert(*db_,
                             "INSERT OR REPLACE INTO cards (arena_id, name, mana_cost, cmc, colors, type_line, rarity, "
                             "set_code) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    std::string colors;
    for (const std::string& color : card.colors) colors += color;
    uint32_t id = card.arena_ids.at(0);
    insert.bind(1, static_cast<int64_t>(id));
    insert.bind(2, card.name);
    insert.bind(3, card.faces.at(0).mana_cost.value_or(""));
    insert.bind(4, card.mana_value.value_or(0.0));
    insert.bind(5, colors);
    insert.bind(6, card.faces.at(0).type_line.value_or(""));
    insert.bind(7, card.rarity);
    insert.bind(8, card.set);
    insert.exec();
    return id;
  }

  SQLite::Database& db() { return *db_; }

 private:
  quor::testing::TempDir dir_;
  std::optional<SQLite::Database> db_;
};

// The pool of the given lines through build_pool_cards, each card's catalog power as given.
inline PoolCards lci_pool(const std::vector<PoolLine>& lines) {
  LciCardCache cache;
  std::vector<uint32_t> ids;
  power::RatingSourceEntries catalog;
  for (const PoolLine& line : lines) {
    uint32_t id = cache.add(lci_card(line.name));
    for (uint32_t i = 0; i < line.copies; ++i) ids.push_back(id);
    catalog[id] = power::RatingSourceEntry{.source = "test", .grade = "", .base_score = line.power};
  }
  return build_pool_cards(ids, cache.db(), {}, lci_facts(), catalog);
}

}  // namespace quor::draft::advisor::testing

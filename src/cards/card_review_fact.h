#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quor::cards {

// The schema version that this program writes into every review fact. Only 0 has a
// meaning when reading: such a fact is stale and its card is asked for again.
inline constexpr uint8_t kReviewFactSchemaVersion = 1;

// The review facts of one card, as learned from the card service: its rules text and
// keywords, which the text heuristics read, and its cost. Fields in the order in which
// they are written to the review-fact cache.
struct CardReviewFact {
  std::string name;  // both face names joined by " // " for a card with two faces
  uint8_t schema_version = 0;
  std::string mana_cost;
  float mana_value = 0.0f;
  std::string oracle_text;
  std::vector<std::string> keywords;

  bool operator==(const CardReviewFact&) const = default;
};

// Review facts filed under `card_name_key` of each fact's name.
using ReviewFactMap = std::unordered_map<std::string, CardReviewFact>;

}  // namespace quor::cards

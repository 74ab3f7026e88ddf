#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

// The game's own encodings of a card's mana cost, colours, rarity and type line, turned
// into the card cache's forms.
namespace quor::cards {

struct ManaCost {
  std::string text;  // brace notation, e.g. {2}{W}{U}
  float mana_value = 0.0f;

  bool operator==(const ManaCost&) const = default;
};

// "o2oWoU" -> {2}{W}{U}, 4. Each symbol follows a lower-case "o": digits, one of
// W U B R G C X, or a parenthesised hybrid (A/B), (A/P), (2/A), (A/B/P).
Result<ManaCost> decode_arena_mana_text(std::string_view text);

// "3,1" -> "BW": comma-separated codes 1 to 5 for W U B R G, kept in their order.
Result<std::string> decode_arena_colors(std::string_view codes);

// 1 and 2 -> "common", 3 -> "uncommon", 4 -> "rare", 5 -> "mythic".
Result<std::string> decode_arena_rarity(int64_t code);

// "Creature" + "Goblin" -> "Creature — Goblin"; the type text alone without a subtype.
std::string arena_type_line(std::string_view type_text, const std::optional<std::string>& subtype_text);

}  // namespace quor::cards

#pragma once

// Fixed phrase tests on a card's rules text, keywords, name, type line and cost.
// Plain substring tests: no grammar, no word boundaries; a phrase matches wherever it
// occurs, also inside a longer word. Each rule has exactly one implementation here;
// every caller that needs the rule calls it. None of them fails or keeps state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_review_fact.h"
#include "util/result.h"

namespace quor::cards {

// Role tags of a card in a limited deck, at most two, in the fixed order of the tests:
// "removal", "card advantage", "recursion", "ramp / fixing", "countermagic",
// "combat trick" (only when `allow_combat_trick`), "evasion / pressure", then the
// synergy tags. Reads the rules text and the keywords, lower-cased per Unicode.
std::vector<std::string> card_role_tags(const CardReviewFact& fact, bool allow_combat_trick);

// Every set-mechanic synergy tag that the rules text and keywords support, such as
// "landfall synergy", in the order landfall, survival, amass, storied; no limit.
// Only ASCII letters are lower-cased.
std::vector<std::string> card_synergy_tags(const CardReviewFact& fact);

// True when the rules text alone (not the keywords) reads like a payoff: it contains
// "whenever", "for each" or "you control", ASCII letters lower-cased.
bool is_synergy_payoff(const CardReviewFact& fact);

// The mana value of a cost such as "{2}{W}{W}" (4). Only the front face counts
// ("{1}{U} // {3}{R}{R}" gives 2). A symbol is worth its leading decimal digits
// ("{10}" 10, "{2/W}" 2); without them 0 for a lone X or x, else 1 ("{W/P}", "{C}",
// "{}"). A cost without "{" is 0.
float mana_value_from_cost(std::string_view mana_cost);

// The mana value a card takes on the curve. A two-part card (a room, a split card: name
// and cost "A // B") is cast one half at a time, so it counts at its cheaper half; a half
// without a cost (the back of a transforming card) is never cast. Every other card counts
// at `mana_value`, the value its card data stores. The deck builder, the pool curve and
// the pick scorer all place cards on the curve by this rule.
float curve_mana_value(std::string_view name, std::string_view mana_cost, float mana_value);

// True when the front face's type words (before " // " and before an em dash or a lone
// hyphen, which part the subtypes) include `type`, ASCII letters compared in either case:
// "Land" is found in "Land — Forest" and "Artifact Land", not in the subtypes of
// "Creature — Land Spirit" nor inside "Wasteland". Words are parted by Unicode white space.
bool front_face_has_type(std::string_view type_line, std::string_view type);

// A set of the five colours, one bit each: W 1, U 2, B 4, R 8, G 16.
using ColorSet = uint8_t;
inline constexpr std::size_t kColorSetCount = 32;

// The colours among `letters` ("BW" gives B and W); any other character is ignored.
ColorSet color_set_of(std::string_view letters);

// Every colour set whose mana alone pays the cost, as one bit per set (bit 5 for W and B):
// every coloured symbol ("{G}") names one of the set's colours, and every hybrid symbol
// offers one of them, a generic part ("{2/W}") or life ("{W/P}"). Generic, colourless and
// X symbols need no colour. Both halves of a two-part cost count. Read once per card, so
// each colour combination asks a bit, not the text.
uint32_t castable_color_sets(std::string_view mana_cost);

// True when the mana cost can be paid with mana of the colour `letters` alone: the bit of
// castable_color_sets for the colours among `letters`.
bool cost_payable_with(std::string_view mana_cost, std::string_view letters);

// True when the text holds at least one mana symbol ("{").
bool has_mana_symbols(std::string_view mana_cost);

// The two fields of a deck-builder card that the produced-colour rule reads.
struct BuildCardView {
  std::string_view name;  // the full name; two faces joined by " // "
  bool is_land = false;
};

// The colours of mana a land can add, each of 'W', 'U', 'B', 'R', 'G' at most once and
// in that order, read from the "add" lines of its review fact's rules text: all five
// for "any color", else each colour whose symbol ("{W}" …) appears. A nonland or a
// land without a review fact produces nothing.
std::vector<char> produced_mana_colors(const BuildCardView& card, const ReviewFactMap& facts);

// The colour letters, in WUBRG order, of the basic land types ("plains" … "forest")
// named in the card's name or type line, lower-cased per Unicode.
std::string basic_land_colors(std::string_view name, std::string_view type_line);

// A card's colour text: its colour entries concatenated ("W", "U" -> "WU"), or, when it
// has none, basic_land_colors of its name and type line (a basic Plains gives "W").
std::string card_color_text(std::span<const std::string> colors, std::string_view name, std::string_view type_line);

// True when `facts` has no fact under the name's key, or only a stale one
// (schema version 0).
bool needs_review_fact(std::string_view name, const ReviewFactMap& facts);

// The fields of a cached card that decide whether the image backfill should visit it.
struct ImageEnrichmentFields {
  std::string_view mana_cost;
  std::string_view type_line;
  bool has_image = false;     // an image address is stored (an empty one counts)
  bool has_art_crop = false;  // likewise for the art crop
};

// True when an image or the art crop is missing, or when the card is no land
// ("Land", case-sensitive, not in the type line) and its mana cost is blank.
bool needs_image_enrichment(const ImageEnrichmentFields& card);

// The same rule over a card-cache lookup (`get_cached_card`): a failed lookup or an id
// that is not cached needs nothing, and the error is dropped.
template <class CachedCardT>
bool needs_image_enrichment(const Result<std::optional<CachedCardT>>& lookup) {
  if (!lookup.has_value() || !lookup->has_value()) {
    return false;
  }
  const CachedCardT& card = **lookup;
  return needs_image_enrichment(ImageEnrichmentFields{
      .mana_cost = card.mana_cost,
      .type_line = card.type_line,
      .has_image = card.image.has_value(),
      .has_art_crop = card.art_crop.has_value(),
  });
}

// The key under which a card's review facts are filed and looked up: the front-face
// name (up to the first "//"), only its Unicode letters and digits, each replaced by
// its full lower-case mapping. "Fire // Ice" gives "fire"; "Lim-Dûl's Vault" gives
// "limdûlsvault".
std::string card_name_key(std::string_view name);

}  // namespace quor::cards

#pragma once

// The card service's replies as this program reads them, and the conversions that turn
// a card of a reply into values for the card cache. The records are only read: nothing
// here is written back as JSON.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quor::cards {

// Image size name ("normal", "art_crop", ...) to address. A key repeated in one reply
// object keeps its later value.
using ScryfallImageUris = std::map<std::string, std::string, std::less<>>;

struct ScryfallCardFace {
  std::string mana_cost;
  std::string oracle_text;
  std::optional<ScryfallImageUris> image_uris;  // absent when missing or null

  bool operator==(const ScryfallCardFace&) const = default;
};

struct ScryfallCard {
  std::string name;  // a multi-face card carries its face names joined by " // "
  std::string mana_cost;
  float cmc = 0.0f;
  std::vector<std::string> colors;
  std::string type_line;
  std::string rarity;
  std::string set;  // the service's set code, in its letter case
  std::optional<ScryfallImageUris> image_uris;  // absent when missing or null
  std::string oracle_text;
  std::vector<std::string> keywords;
  std::vector<ScryfallCardFace> card_faces;

  bool operator==(const ScryfallCard&) const = default;
};

// One identifier of a collection request that the service found no card for.
struct ScryfallMissingCard {
  std::string name;

  bool operator==(const ScryfallMissingCard&) const = default;
};

struct ScryfallCollectionResponse {
  std::vector<ScryfallCard> data;
  std::vector<ScryfallMissingCard> not_found;
};

// A card's metadata for the card cache's fill of rows that still lack a mana cost.
struct ScryfallMetadata {
  std::string name;
  std::string mana_cost;
  std::string colors;  // the colour letters concatenated
  std::string type_line;
  std::string rarity;
  std::string set;
  float cmc = 0.0f;

  bool operator==(const ScryfallMetadata&) const = default;
};

// A card's image addresses for the card cache's image fill; at least one is present.
struct ScryfallImages {
  std::string name;  // the card's full name, faces included
  std::string set;
  std::optional<std::string> image;
  std::optional<std::string> art_crop;

  bool operator==(const ScryfallImages&) const = default;
};

// One cached card that the image enrichment asks the service for.
struct ImageRequest {
  std::string name;
  std::string set;

  bool operator==(const ImageRequest&) const = default;
};

// Reading rules of both parsers: one JSON object, white space around it and nothing
// else; keys matched exactly; undeclared keys skipped whatever they hold; a declared key
// twice in one object, a missing card or missing-card "name", or a value of the wrong
// JSON type anywhere fails the whole reply. Only "image_uris" may be null.
Result<ScryfallCollectionResponse> parse_collection_response(std::string_view body);
Result<ScryfallCard> parse_scryfall_card(std::string_view body);

// The card's own text (a member such as &ScryfallCard::mana_cost) when it is not blank,
// else the non-blank texts of the same member of its faces, in face order, joined by
// " // "; empty when there are none. Texts are taken untrimmed.
std::string card_or_face_text(const ScryfallCard& card, std::string ScryfallCard::*card_text,
                              std::string ScryfallCardFace::*face_text);

// Mana cost (falling back to the non-blank face costs joined by " // "), colours, type
// line, rarity, set and mana value; nothing when the card has no mana cost at all.
std::optional<ScryfallMetadata> metadata_from_scryfall_card(const ScryfallCard& card);

// The card's "normal" and "art_crop" addresses on the card-image host, when some request
// names the card (its front face or its full name, ASCII case ignored) in the card's
// set (ASCII case ignored, blank sets never match). The card's own image map is used
// when it has one, else its first face's. Nothing when no request matches or neither
// address qualifies.
std::optional<ScryfallImages> images_from_scryfall_card(const ScryfallCard& card,
                                                        std::span<const ImageRequest> requests);

// The card's "normal" image address, else its first face's, exactly as received.
std::optional<std::string> scryfall_normal_image(const ScryfallCard& card);

// The card's colour letters concatenated in the order given ("W", "U" -> "WU").
std::string scryfall_color_text(const ScryfallCard& card);

}  // namespace quor::cards

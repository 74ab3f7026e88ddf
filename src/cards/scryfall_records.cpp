#include "cards/scryfall_records.h"

#include <tuple>

#include "cards/card_cache.h"
#include "util/ascii_text.h"
#include "util/json_read.h"
#include "util/unicode.h"

namespace quor::cards {
namespace {

namespace json = util::json;

constexpr std::string_view kFaceSeparator = " // ";

// An image map: null reads as absent; every value must be a string; a key given twice
// keeps its later value.
Result<std::optional<ScryfallImageUris>> read_image_uris(const json::Value& value) {
  if (value.is_null()) return std::optional<ScryfallImageUris>();
  if (!value.is_object()) return json::invalid_type(value, "a map");
  ScryfallImageUris uris;
  for (const json::Member& member : value.members()) {
    if (!member.value.is_string()) return json::invalid_type(member.value, "a string");
    uris.insert_or_assign(std::string(member.key), std::string(member.value.as_string()));
  }
  return std::optional<ScryfallImageUris>(std::move(uris));
}

}  // namespace
}  // namespace quor::cards

template <>
struct quor::util::json::Record<quor::cards::ScryfallCardFace> {
  static constexpr std::string_view name = "ScryfallCardFace";
  static constexpr auto fields = std::tuple{
      field("mana_cost", &quor::cards::ScryfallCardFace::mana_cost).optional(),
      field("oracle_text", &quor::cards::ScryfallCardFace::oracle_text).optional(),
      field("image_uris", &quor::cards::ScryfallCardFace::image_uris).read_with(&quor::cards::read_image_uris),
  };
};

template <>
struct quor::util::json::Record<quor::cards::ScryfallCard> {
  static constexpr std::string_view name = "ScryfallCard";
  static constexpr auto fields = std::tuple{
      field("name", &quor::cards::ScryfallCard::name),
      field("mana_cost", &quor::cards::ScryfallCard::mana_cost).optional(),
      field("cmc", &quor::cards::ScryfallCard::cmc).optional(),
      field("colors", &quor::cards::ScryfallCard::colors).optional(),
      field("type_line", &quor::cards::ScryfallCard::type_line).optional(),
      field("rarity", &quor::cards::ScryfallCard::rarity).optional(),
      field("set", &quor::cards::ScryfallCard::set).optional(),
      field("image_uris", &quor::cards::ScryfallCard::image_uris).read_with(&quor::cards::read_image_uris),
      field("oracle_text", &quor::cards::ScryfallCard::oracle_text).optional(),
      field("keywords", &quor::cards::ScryfallCard::keywords).optional(),
      field("card_faces", &quor::cards::ScryfallCard::card_faces).optional(),
  };
};

template <>
struct quor::util::json::Record<quor::cards::ScryfallMissingCard> {
  static constexpr std::string_view name = "ScryfallMissingCard";
  static constexpr auto fields = std::tuple{field("name", &quor::cards::ScryfallMissingCard::name)};
};

template <>
struct quor::util::json::Record<quor::cards::ScryfallCollectionResponse> {
  static constexpr std::string_view name = "ScryfallCollectionResponse";
  static constexpr auto fields = std::tuple{
      field("data", &quor::cards::ScryfallCollectionResponse::data).optional(),
      field("not_found", &quor::cards::ScryfallCollectionResponse::not_found).optional(),
  };
};

namespace quor::cards {
namespace {

std::string_view front_name(std::string_view name) {
  const size_t separator = name.find(kFaceSeparator);
  return separator == std::string_view::npos ? name : name.substr(0, separator);
}

bool request_matches(const ImageRequest& request, const ScryfallCard& card) {
  // A card cached under its full two-face name asks by that name, so the full name
  // matches as well as the front face.
  const bool name_matches = util::equals_ignoring_ascii_case(request.name, front_name(card.name)) ||
                            util::equals_ignoring_ascii_case(request.name, card.name);
  return name_matches && !util::is_blank(request.set) && util::equals_ignoring_ascii_case(request.set, card.set);
}

std::optional<std::string> image_base_url(const ScryfallImageUris& uris, std::string_view size) {
  auto found = uris.find(size);
  if (found == uris.end()) return std::nullopt;
  return keep_scryfall_image_url(found->second);
}

std::optional<std::string> normal_image_of(const std::optional<ScryfallImageUris>& uris) {
  if (!uris || uris->empty()) return std::nullopt;
  auto found = uris->find("normal");
  if (found == uris->end()) return std::nullopt;
  return found->second;
}

}  // namespace

Result<ScryfallCollectionResponse> parse_collection_response(std::string_view body) {
  return json::read<ScryfallCollectionResponse>(body);
}

Result<ScryfallCard> parse_scryfall_card(std::string_view body) { return json::read<ScryfallCard>(body); }

std::string scryfall_color_text(const ScryfallCard& card) {
  std::string colors;
  for (const std::string& color : card.colors) colors += color;
  return colors;
}

std::string card_or_face_text(const ScryfallCard& card, std::string ScryfallCard::*card_text,
                              std::string ScryfallCardFace::*face_text) {
  if (!util::is_blank(card.*card_text)) return card.*card_text;
  std::string joined;
  for (const ScryfallCardFace& face : card.card_faces) {
    const std::string& text = face.*face_text;
    if (util::is_blank(text)) continue;
    if (!joined.empty()) joined += kFaceSeparator;
    joined += text;
  }
  return joined;
}

std::optional<ScryfallMetadata> metadata_from_scryfall_card(const ScryfallCard& card) {
  std::string mana_cost = card_or_face_text(card, &ScryfallCard::mana_cost, &ScryfallCardFace::mana_cost);
  if (mana_cost.empty()) return std::nullopt;
  return ScryfallMetadata{
      .name = card.name,
      .mana_cost = std::move(mana_cost),
      .colors = scryfall_color_text(card),
      .type_line = card.type_line,
      .rarity = card.rarity,
      .set = card.set,
      .cmc = card.cmc,
  };
}

std::optional<ScryfallImages> images_from_scryfall_card(const ScryfallCard& card,
                                                        std::span<const ImageRequest> requests) {
  bool requested = false;
  for (const ImageRequest& request : requests) {
    if (request_matches(request, card)) {
      requested = true;
      break;
    }
  }
  if (!requested) return std::nullopt;

  const ScryfallImageUris* uris = nullptr;
  if (card.image_uris) {
    uris = &*card.image_uris;
  } else if (!card.card_faces.empty() && card.card_faces.front().image_uris) {
    uris = &*card.card_faces.front().image_uris;
  } else {
    return std::nullopt;
  }

  ScryfallImages images{
      .name = card.name,
      .set = card.set,
      .image = image_base_url(*uris, "normal"),
      .art_crop = image_base_url(*uris, "art_crop"),
  };
  if (!images.image && !images.art_crop) return std::nullopt;
  return images;
}

std::optional<std::string> scryfall_normal_image(const ScryfallCard& card) {
  if (auto image = normal_image_of(card.image_uris)) return image;
  if (!card.card_faces.empty()) return normal_image_of(card.card_faces.front().image_uris);
  return std::nullopt;
}

}  // namespace quor::cards

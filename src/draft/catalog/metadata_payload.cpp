/*
 * Turns the metadata JSON into a map from card id to mana value and creature flag. The document's
 * header is bound to the entry and platform first, then each card is matched to the power roster
 * and read by itself. Fields that are not kept are still checked, since the full text stays in the
 * snapshot. A card's mana value comes from the given number, else from its cost, else it is 0 for
 * a land.
 */
#include "draft/catalog/metadata_payload.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cards/card_image_url.h"
#include "draft/catalog/catalog_text.h"
#include "draft/catalog/payload_json.h"
#include "draft/catalog/power_payload.h"
#include "util/ascii_text.h"
#include "util/json_document.h"
#include "util/unicode.h"

namespace quor::draft::catalog {

namespace {

using util::json::Value;

constexpr std::array<std::string_view, 5> kMetadataFields = {"set", "cards", "format", "identity", "attribution"};
constexpr std::array<std::string_view, 3> kIdentityFields = {"kind", "set", "source_revision"};
// Of these only type_line must be present on every card; mana_value and mana_cost may both be
// absent only on a land.
constexpr std::array<std::string_view, 7> kCardFields = {"art_crop",  "image",       "keywords", "mana_cost",
                                                         "mana_value", "oracle_text", "type_line"};
// Inclusive, and applied to a given value and to one summed from a cost.
constexpr double kMaxManaValue = 100.0;

// The symbols of a cost: for every "{", the text up to the next "}" or the end.
std::vector<std::string_view> cost_symbols(std::string_view cost) {
  std::vector<std::string_view> symbols;
  // The search resumes just after the "{", so "{2}{W}" gives "2" and "W", while "{{W}" gives "{W"
  // and "W", the first of which is_mana_symbol refuses.
  for (std::size_t open = cost.find('{'); open != std::string_view::npos; open = cost.find('{', open + 1)) {
    std::size_t close = cost.find('}', open + 1);
    symbols.push_back(cost.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
  }
  return symbols;
}

// Tests characters, not their arrangement: "W/U" and "10" pass, while "w" and the empty symbol of
// "{}" fail.
bool is_mana_symbol(std::string_view symbol) {
  static constexpr std::string_view kLetters = "WUBRGCX/PHY";
  return !symbol.empty() && std::ranges::all_of(symbol, [](char c) {
    return (c >= '0' && c <= '9') || kLetters.find(c) != std::string_view::npos;
  });
}

struct TypeWords {
  bool land = false;
  bool creature = false;
};

// Reads only the front face, and only the words before the em dash, so subtypes do not count.
// "Artifact Creature — Golem" sets creature, and a "Land" after " // " sets nothing. Both flags
// can be set at once.
TypeWords type_words(std::string_view type_line) {
  std::string_view front = type_line.substr(0, type_line.find(" // "));
  std::string_view types = front.substr(0, front.find("\xE2\x80\x94"));  // U+2014 em dash
  TypeWords out;
  std::u32string word;
  auto finish_word = [&] {
    out.land = out.land || word == U"Land";
    out.creature = out.creature || word == U"Creature";
    word.clear();
  };
  for (char32_t c : util::decode_utf8(types)) {
    if (util::is_white_space(c)) {
      finish_word();
    } else {
      word.push_back(c);
    }
  }
  // The last word has no white space after it; without this call a type line of just "Land" would
  // set no flag.
  finish_word();
  return out;
}

Status check_identity(const Value& root, const CatalogSet& entry, std::string_view platform) {
  const Value* identity = root.find("identity");
  const Value* attribution = root.find("attribution");
  // The null and type tests must stay ahead of as_string and of the find calls below, which rely
  // on identity being an object.
  bool ok = detail::is_string_equal(root.find("set"), entry.code) && detail::is_string_equal(root.find("format"), "Limited") &&
            identity != nullptr && identity->is_object() && attribution != nullptr && attribution->is_string() &&
            !util::is_blank(attribution->as_string());
  if (!ok) return fail("metadata identity/format/attribution mismatch");
  if (auto known = check_known_fields(*identity, kIdentityFields, "metadata identity"); !known) return known;
  // Any platform other than native is held to "browser"; build_catalog_snapshot has already
  // refused other names.
  std::string_view kind = platform == kNativePlatform ? "arena" : "browser";
  if (!detail::is_string_equal(identity->find("kind"), kind) || !detail::is_string_equal(identity->find("set"), entry.code) ||
      !detail::is_string_equal(identity->find("source_revision"), entry.source_revision)) {
    return fail("metadata identity/revision binding mismatch");
  }
  return {};
}

Result<CardAttrs> read_card(const Value& card) {
  if (!card.is_object()) return fail("metadata card must be object");
  if (auto ok = check_known_fields(card, kCardFields, "metadata card"); !ok) return fail(ok.error());
  for (std::string_view name : {"image", "art_crop"}) {
    const Value* image = card.find(name);
    if (image == nullptr) continue;
    if (!image->is_string()) return fail("metadata image must be string");
    if (!cards::is_card_image_url(image->as_string())) return fail("metadata image host rejected");
  }
  if (const Value* keywords = card.find("keywords")) {
    if (!keywords->is_array()) return fail("metadata keywords must be an array");
    for (const auto& keyword : keywords->elements()) {
      if (!keyword.is_string()) return fail("metadata keyword must be a string");
    }
  }
  // Absent and empty differ. An empty cost skips check_mana_cost and later sums to 0, while an
  // absent one gives no value at all.
  std::optional<std::string_view> mana_cost;
  if (const Value* cost = card.find("mana_cost")) {
    if (!cost->is_string()) return fail("metadata mana_cost must be a string");
    mana_cost = cost->as_string();
    if (!mana_cost->empty()) {
      if (auto ok = check_mana_cost(*mana_cost); !ok) return fail(ok.error());
    }
  }
  std::optional<double> given_value;
  if (const Value* value = card.find("mana_value")) {
    if (!value->is_number()) return fail("metadata mana_value must be a number");
    given_value = value->to_double();
    if (!given_value || !std::isfinite(*given_value) || *given_value < 0.0) {
      return fail("invalid metadata mana value");
    }
  }
  const Value* type_line = card.find("type_line");
  if (type_line == nullptr || !type_line->is_string() || util::is_blank(type_line->as_string())) {
    return fail("metadata type_line missing");
  }
  TypeWords types = type_words(type_line->as_string());
  std::optional<double> mana_value = metadata_mana_value(given_value, mana_cost);
  // Reached when the card has neither a value nor a cost, which only a land may lack.
  if (!mana_value) {
    if (!types.land) return fail("metadata mana value missing");
    mana_value = 0.0;
  }
  // A given value has already passed the first two tests, but a summed one has not: "{101}" is a
  // well-formed cost and is refused here.
  if (!std::isfinite(*mana_value) || *mana_value < 0.0 || *mana_value > kMaxManaValue) {
    return fail("metadata mana value outside supported range");
  }
  if (const Value* text = card.find("oracle_text"); text != nullptr && !text->is_string()) {
    return fail("metadata text field must be a string");
  }
  return CardAttrs{.mana_value = *mana_value, .creature = types.creature};
}

}  // namespace

Result<CardAttrsMap> parse_metadata_payload(const CatalogSet& entry, std::string_view platform,
                                            std::string_view payload, const RatingMap& ratings) {
  auto document = util::json::parse(payload);
  if (!document) return fail("invalid metadata JSON: " + document.error());
  const Value& root = document->root();
  if (!root.is_object()) return fail("metadata must be an object");
  if (auto ok = check_known_fields(root, kMetadataFields, "metadata"); !ok) return fail(ok.error());
  if (auto ok = check_identity(root, entry, platform); !ok) return fail(ok.error());
  const Value* cards = root.find("cards");
  if (cards == nullptr || !cards->is_object()) return fail("metadata cards missing");
  // The map points into the document, which therefore has to stay alive through the loop. Its
  // sorted order also makes the first reported failure the same on every run.
  auto members = detail::members_by_name(*cards);
  if (members.size() != ratings.size()) return fail("metadata roster count mismatch");

  CardAttrsMap attrs;
  attrs.reserve(members.size());
  for (const auto& [name, card] : members) {
    auto id = detail::parse_decimal_u32(name);
    if (!id) return fail("invalid metadata card id");
    // With the counts equal, finding each id in the ratings shows that the rosters match, provided
    // no two names give the same id; the snapshot's count check covers that case.
    if (*id == 0 || !ratings.contains(*id)) return fail("metadata/power roster mismatch");
    auto card_attrs = read_card(*card);
    if (!card_attrs) return fail(card_attrs.error());
    attrs[*id] = *card_attrs;
  }
  return attrs;
}

Status check_mana_cost(std::string_view mana_cost) {
  if (util::is_blank(mana_cost)) return fail("metadata mana_cost is empty");
  auto symbols = cost_symbols(mana_cost);
  if (!std::ranges::all_of(symbols, is_mana_symbol)) return fail("malformed metadata mana_cost");
  auto opens = std::ranges::count(mana_cost, '{');
  // "2" has no symbols, so the test above passes it and the zero count refuses it. "{2}{W" yields
  // two good symbols but has one "}" too few.
  if (opens == 0 || std::ranges::count(mana_cost, '}') != opens) return fail("malformed metadata mana_cost");
  return {};
}

std::optional<double> metadata_mana_value(std::optional<double> mana_value, std::optional<std::string_view> mana_cost) {
  // A given value wins over the cost and is returned unchecked; read_card applies the range.
  if (mana_value) return mana_value;
  if (!mana_cost) return std::nullopt;
  std::string_view front = mana_cost->substr(0, mana_cost->find("//"));
  double total = 0.0;
  // "{X}{2}{W/U}" gives 0 + 2 + 1 = 3, and "{1}{R} // {3}{U}" gives 2 because the second half was
  // cut off.
  for (std::string_view symbol : cost_symbols(front)) {
    if (util::all_ascii_digits(symbol)) {
      // The copy supplies the terminating null that strtod needs and a view into the cost lacks.
      // Summing in floating point lets an overlong number grow large instead of wrapping, so the
      // range check still catches it.
      total += std::strtod(std::string(symbol).c_str(), nullptr);
    } else if (symbol != "X" && symbol != "x") {
      total += 1.0;
    }
  }
  return total;
}

}  // namespace quor::draft::catalog

#include <cmath>
#include <string>

#include <SQLiteCpp/Database.h>

#include "cards/card_cache.h"
#include "cards/card_row_memo.h"
#include "cards/card_text.h"
#include "draft/advisor/build_records.h"
#include "draft/power/power_ratings.h"
#include "util/ascii_text.h"

namespace quor::draft::advisor {
namespace {

// Rounded half away from zero and held to the 1-55 power scale; not a number gives 1.
uint8_t power_of_score(double score) {
  double rounded = std::round(score);
  if (!(rounded >= 1.0)) return 1;
  if (rounded > 55.0) return 55;
  return static_cast<uint8_t>(rounded);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

BuildCard first_copy(uint32_t id, const std::optional<cards::CachedCard>& row, const Rating* rating,
                     const cards::ReviewFactMap& facts, const power::RatingSourceEntries& catalog_ratings) {
  BuildCard card;
  card.arena_id = id;
  card.qty = 1;

  if (row) {
    card.name = row->name;
  } else if (rating != nullptr) {
    card.name = rating->name;
  } else {
    card.name = "#" + std::to_string(id);
  }

  if (row && !row->colors.empty()) {
    card.colors = joined(row->colors, "");
  } else if (rating != nullptr) {
    card.colors = rating->color;
  }

  if (row) {
    card.image = row->image;
  } else if (rating != nullptr && !rating->url.empty()) {
    // A rating's address becomes an image under the card layer's rule for every image.
    card.image = cards::keep_scryfall_image_url(rating->url);
  }
  if (row) {
    card.mana_cost = row->mana_cost;
    card.art_crop = row->art_crop;
  }

  std::string type_line;
  if (row) {
    type_line = row->type_line;
  } else if (rating != nullptr) {
    type_line = util::join_words(rating->types);
  }
  // Card types by word ("Island" names no land card); subtypes by their text.
  card.is_land = cards::front_face_has_type(type_line, "Land");
  card.is_creature = cards::front_face_has_type(type_line, "Creature");
  const std::string type_text = util::to_lower_ascii(type_line);
  auto mentions = [&](std::string_view word) { return type_text.find(word) != std::string::npos; };
  card.is_equipment_or_aura = mentions("equipment") || mentions("aura");
  card.is_legendary = mentions("legendary");
  card.land_type_colors = cards::color_set_of(cards::basic_land_colors({}, type_line));

  if (row && row->cmc > 0.0f) {
    card.cmc = row->cmc;
  } else if (auto fact = facts.find(cards::card_name_key(card.name)); fact != facts.end()) {
    card.cmc = fact->second.mana_value > 0.0f ? fact->second.mana_value
                                              : cards::mana_value_from_cost(fact->second.mana_cost);
  }

  auto power = catalog_ratings.find(id);
  // The build ranks cards on their base; it shows the power the pack shows for the card.
  card.score = power == catalog_ratings.end() ? 1.0 : power->second.base_score;
  card.power = power_of_score(power == catalog_ratings.end() ? card.score : power::shown_power(power->second));
  return card;
}

}  // namespace

PoolCards build_pool_cards(std::span<const uint32_t> pool, SQLite::Database& cards_db, const RatingMap& ratings,
                           const cards::ReviewFactMap& facts, const power::RatingSourceEntries& catalog_ratings,
                           cards::CardRowMemo* rows) {
  PoolCards cards;
  for (uint32_t id : pool) {
    if (auto known = cards.find(id); known != cards.end()) {
      ++known->second.qty;
      continue;
    }
    const std::optional<cards::CachedCard> row = cards::read_card_row(cards_db, rows, id);
    auto rating = ratings.find(id);
    cards.emplace(id, first_copy(id, row, rating == ratings.end() ? nullptr : &rating->second, facts, catalog_ratings));
  }
  return cards;
}

}  // namespace quor::draft::advisor

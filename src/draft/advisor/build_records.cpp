#include "draft/advisor/build_records.h"

#include <algorithm>
#include <bit>

#include <nlohmann/json.hpp>

#include "cards/card_text.h"
#include "draft/advisor/json_text_writer.h"
#include "util/json_write.h"

namespace quor::draft::advisor {
namespace {

using detail::JsonTextWriter;
using util::json::value_number;

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

template <class Record, class ToValue>
nlohmann::json list_to_value(std::span<const Record> records, ToValue to_value) {
  nlohmann::json array = nlohmann::json::array();
  for (const Record& record : records) array.push_back(to_value(record));
  return array;
}

void write_card(JsonTextWriter& json, const BuildCard& card) {
  json.begin_object();
  json.key("arena_id"), json.unsigned_integer(card.arena_id);
  json.key("name"), json.string(card.name);
  json.key("colors"), json.string(card.colors);
  json.key("qty"), json.unsigned_integer(card.qty);
  json.key("image"), json.optional_string(card.image);
  json.key("art_crop"), json.optional_string(card.art_crop);
  json.key("mana_cost"), json.string(card.mana_cost);
  json.key("cmc"), json.number(card.cmc);
  json.key("score"), json.number(card.score);
  json.key("power"), json.unsigned_integer(card.power);
  json.key("is_land"), json.boolean(card.is_land);
  json.key("is_creature"), json.boolean(card.is_creature);
  json.end_object();
}

void write_cards(JsonTextWriter& json, std::span<const BuildCard> cards) {
  json.begin_array();
  for (const BuildCard& card : cards) {
    json.element();
    write_card(json, card);
  }
  json.end_array();
}

void write_land(JsonTextWriter& json, const BasicLand& land) {
  json.begin_object();
  json.key("name"), json.string(land.name);
  json.key("qty"), json.unsigned_integer(land.qty);
  json.end_object();
}

void write_lands(JsonTextWriter& json, std::span<const BasicLand> lands) {
  json.begin_array();
  for (const BasicLand& land : lands) {
    json.element();
    write_land(json, land);
  }
  json.end_array();
}

void write_option(JsonTextWriter& json, const BuildOption& option) {
  json.begin_object();
  json.key("colors"), json.string(option.colors);
  json.key("archetype"), json.string(option.archetype);
  json.key("health"), json.string(option.health);
  json.key("warnings"), json.string_list(warning_texts(option.warnings));
  json.key("power_total"), json.unsigned_integer(option.power_total);
  json.key("power_average"), json.number(option.power_average);
  json.key("confidence"), json.unsigned_integer(option.confidence);
  json.key("spell_count"), json.unsigned_integer(option.spell_count);
  json.key("land_count"), json.unsigned_integer(option.land_count);
  json.key("cards"), write_cards(json, option.cards);
  json.key("lands"), write_cards(json, option.lands);
  json.key("cuts"), write_cards(json, option.cuts);
  json.key("basic_lands"), write_lands(json, option.basic_lands);
  json.key("curve");
  json.begin_array();
  for (uint32_t count : option.curve) {
    json.element();
    json.unsigned_integer(count);
  }
  json.end_array();
  json.end_object();
}

const cards::CardReviewFact* find_fact(const BuildCard& card, const cards::ReviewFactMap& facts) {
  auto found = facts.find(cards::card_name_key(card.name));
  return found == facts.end() ? nullptr : &found->second;
}

bool contains(const std::vector<std::string>& texts, std::string_view text) {
  return std::ranges::find(texts, text) != texts.end();
}

}  // namespace

std::vector<std::string> warning_texts(std::span<const BuildWarning> warnings) {
  std::vector<std::string> texts;
  texts.reserve(warnings.size());
  for (const BuildWarning& warning : warnings) texts.push_back(warning.text);
  return texts;
}

// ---- JSON forms ---------------------------------------------------------------------

nlohmann::json build_card_to_value(const BuildCard& card) {
  return nlohmann::json{
      {"arena_id", card.arena_id},
      {"name", card.name},
      {"colors", card.colors},
      {"qty", card.qty},
      {"image", optional_text(card.image)},
      {"art_crop", optional_text(card.art_crop)},
      {"mana_cost", card.mana_cost},
      {"cmc", value_number(card.cmc)},
      {"score", value_number(card.score)},
      {"power", card.power},
      {"is_land", card.is_land},
      {"is_creature", card.is_creature},
  };
}

nlohmann::json build_cards_to_value(std::span<const BuildCard> cards) {
  return list_to_value(cards, build_card_to_value);
}

nlohmann::json basic_land_to_value(const BasicLand& land) {
  return nlohmann::json{{"name", land.name}, {"qty", land.qty}};
}

nlohmann::json build_option_to_value(const BuildOption& option) {
  return nlohmann::json{
      {"colors", option.colors},
      {"archetype", option.archetype},
      {"health", option.health},
      {"warnings", warning_texts(option.warnings)},
      {"power_total", option.power_total},
      {"power_average", value_number(option.power_average)},
      {"confidence", option.confidence},
      {"spell_count", option.spell_count},
      {"land_count", option.land_count},
      {"cards", build_cards_to_value(option.cards)},
      {"lands", build_cards_to_value(option.lands)},
      {"cuts", build_cards_to_value(option.cuts)},
      {"basic_lands", list_to_value(std::span<const BasicLand>(option.basic_lands), basic_land_to_value)},
      {"curve", option.curve},
  };
}

nlohmann::json serialize_draft_summary(const DraftSummary& summary) {
  nlohmann::json evidence = nlohmann::json::object();
  for (const auto& [id, note] : summary.catalog_evidence) {
    evidence[std::to_string(id)] = power::rating_source_note_to_value(note);
  }
  return nlohmann::json{
      {"set", summary.set},
      {"format", summary.format},
      {"catalog_revision", summary.catalog_revision},
      {"catalog_evidence", std::move(evidence)},
      {"colors", summary.colors},
      {"pool_size", summary.pool_size},
      {"missing_picks", summary.missing_picks},
      {"spell_count", summary.spell_count},
      {"land_count", summary.land_count},
      {"cards", build_cards_to_value(summary.cards)},
      {"alternatives", build_cards_to_value(summary.alternatives)},
      {"basic_lands", list_to_value(std::span<const BasicLand>(summary.basic_lands), basic_land_to_value)},
      {"build_options", list_to_value(std::span<const BuildOption>(summary.build_options), build_option_to_value)},
      {"confidence", summary.confidence},
      {"alternative_limit", summary.alternative_limit},
  };
}

nlohmann::json serialize_draft_summary(const std::optional<DraftSummary>& summary) {
  return summary ? serialize_draft_summary(*summary) : nlohmann::json(nullptr);
}

void write_build_card_json(const BuildCard& card, std::string& out) {
  JsonTextWriter json(out);
  write_card(json, card);
}

void write_build_cards_json(std::span<const BuildCard> cards, std::string& out) {
  JsonTextWriter json(out);
  write_cards(json, cards);
}

void write_draft_summary_json(const DraftSummary& summary, std::string& out) {
  JsonTextWriter json(out);
  json.begin_object();
  json.key("set"), json.string(summary.set);
  json.key("format"), json.string(summary.format);
  json.key("catalog_revision"), json.string(summary.catalog_revision);

  // Ascending ids, so equal summaries give equal texts.
  std::vector<uint32_t> evidence_ids;
  evidence_ids.reserve(summary.catalog_evidence.size());
  for (const auto& [id, note] : summary.catalog_evidence) evidence_ids.push_back(id);
  std::ranges::sort(evidence_ids);
  json.key("catalog_evidence");
  json.begin_object();
  for (uint32_t id : evidence_ids) {
    json.key(std::to_string(id));
    power::write_rating_source_note(summary.catalog_evidence.at(id), json.buffer());
    json.value_appended();
  }
  json.end_object();

  json.key("colors"), json.string(summary.colors);
  json.key("pool_size"), json.unsigned_integer(summary.pool_size);
  json.key("missing_picks"), json.unsigned_integer(summary.missing_picks);
  json.key("spell_count"), json.unsigned_integer(summary.spell_count);
  json.key("land_count"), json.unsigned_integer(summary.land_count);
  json.key("cards"), write_cards(json, summary.cards);
  json.key("alternatives"), write_cards(json, summary.alternatives);
  json.key("basic_lands"), write_lands(json, summary.basic_lands);
  json.key("build_options");
  json.begin_array();
  for (const BuildOption& option : summary.build_options) {
    json.element();
    write_option(json, option);
  }
  json.end_array();
  json.key("confidence"), json.unsigned_integer(summary.confidence);
  json.key("alternative_limit"), json.unsigned_integer(summary.alternative_limit);
  json.end_object();
}

void write_draft_summary_json(const std::optional<DraftSummary>& summary, std::string& out) {
  if (summary) {
    write_draft_summary_json(*summary, out);
  } else {
    out += "null";
  }
}

// ---- Card predicates ----------------------------------------------------------------

uint32_t count_pool_cards_with_role(std::span<const BuildCard> cards, std::string_view role,
                                    const cards::ReviewFactMap& facts) {
  uint32_t copies = 0;
  for (const BuildCard& card : cards) {
    bool has_role = false;
    if (role == "creature") {
      has_role = card.is_creature;
    } else if (const cards::CardReviewFact* fact = find_fact(card, facts)) {
      has_role = contains(cards::card_role_tags(*fact, true), role);
    }
    if (has_role) copies += card.qty;
  }
  return copies;
}

bool has_synergy_payoff_partner(const BuildCard& card, std::span<const BuildCard> cards,
                                const cards::ReviewFactMap& facts) {
  const cards::CardReviewFact* fact = find_fact(card, facts);
  if (fact == nullptr || cards::is_synergy_payoff(*fact)) return false;
  for (const std::string& tag : cards::card_synergy_tags(*fact)) {
    for (const BuildCard& other : cards) {
      if (other.arena_id == card.arena_id) continue;
      const cards::CardReviewFact* other_fact = find_fact(other, facts);
      if (other_fact != nullptr && cards::is_synergy_payoff(*other_fact) &&
          contains(cards::card_synergy_tags(*other_fact), tag)) {
        return true;
      }
    }
  }
  return false;
}

cards::ColorSet land_mana_colors(const BuildCard& card, const cards::ReviewFactMap& facts) {
  if (!card.is_land) return 0;
  cards::ColorSet colors = card.land_type_colors;
  for (char letter : cards::produced_mana_colors({.name = card.name, .is_land = true}, facts)) {
    colors |= cards::color_set_of(std::string_view(&letter, 1));
  }
  return colors != 0 ? colors : cards::color_set_of(card.colors);
}

bool is_fitting_nonbasic_land(const BuildCard& card, std::string_view letters, const cards::ReviewFactMap& facts) {
  return is_fitting_nonbasic_land(card, land_mana_colors(card, facts), cards::color_set_of(letters));
}

bool is_fitting_nonbasic_land(const BuildCard& card, cards::ColorSet adds, cards::ColorSet colors) {
  static constexpr std::string_view kBasicNames[] = {"Plains", "Island", "Swamp", "Mountain", "Forest", "Wastes"};
  if (!card.is_land || std::ranges::find(kBasicNames, std::string_view(card.name)) != std::end(kBasicNames)) {
    return false;
  }
  return std::popcount(static_cast<unsigned>(adds & colors)) > 1;
}

uint32_t castable_color_sets(const BuildCard& card) {
  if (cards::has_mana_symbols(card.mana_cost)) return cards::castable_color_sets(card.mana_cost);
  const bool only_colors = std::ranges::all_of(card.colors, [](char letter) { return cards::color_set_of({&letter, 1}) != 0; });
  if (!only_colors) return 0;
  const cards::ColorSet needed = cards::color_set_of(card.colors);
  uint32_t castable = 0;
  for (std::size_t set = 0; set < cards::kColorSetCount; ++set) {
    if ((set & needed) == needed) castable |= uint32_t{1} << set;
  }
  return castable;
}

bool is_castable_in_colors(const BuildCard& card, std::string_view letters) {
  return (castable_color_sets(card) >> cards::color_set_of(letters) & 1u) != 0;
}

bool is_nonland_within_colors(const BuildCard& card, std::string_view letters) {
  return !card.is_land && is_castable_in_colors(card, letters);
}

bool is_on_color_duplicate(const BuildCard& card, std::string_view colors) {
  return card.qty >= 2 && !card.is_land && is_castable_in_colors(card, colors);
}

uint32_t unused_copy_count(const BuildCard& card, const std::unordered_map<uint32_t, uint32_t>& used) {
  if (card.is_land) return 0;
  auto found = used.find(card.arena_id);
  uint32_t used_copies = found == used.end() ? 0 : found->second;
  return used_copies >= card.qty ? 0 : card.qty - used_copies;
}

std::optional<BuildCard> unused_copies_of_card(const BuildCard& card,
                                               const std::unordered_map<uint32_t, uint32_t>& used) {
  const uint32_t left_copies = unused_copy_count(card, used);
  if (left_copies == 0) return std::nullopt;
  BuildCard left = card;
  left.qty = left_copies;
  return left;
}

}  // namespace quor::draft::advisor

#include "draft/advisor/draft_view.h"

#include <nlohmann/json.hpp>

#include "draft/advisor/json_text_writer.h"
#include "util/json_write.h"

namespace quor::draft::advisor {
namespace {

using detail::JsonTextWriter;
using util::json::value_number;

nlohmann::json optional_text_value(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json optional_number_value(const std::optional<double>& number) {
  return number ? value_number(*number) : nlohmann::json(nullptr);
}

nlohmann::json texts_value(const std::vector<std::string>& texts) {
  nlohmann::json out = nlohmann::json::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

template <class Record, class ToValue>
nlohmann::json list_value(const std::vector<Record>& records, ToValue to_value) {
  nlohmann::json out = nlohmann::json::array();
  for (const Record& record : records) out.push_back(to_value(record));
  return out;
}

void write_optional_number(JsonTextWriter& json, const std::optional<double>& number) {
  if (number) {
    json.number(*number);
  } else {
    json.null();
  }
}

template <class Record, class Write>
void write_list(JsonTextWriter& json, const std::vector<Record>& records, Write write) {
  json.begin_array();
  for (const Record& record : records) {
    json.element();
    write(json, record);
  }
  json.end_array();
}

void write_source_score(JsonTextWriter& json, const SourceScore& score) {
  json.begin_object();
  json.key("source"), json.string(score.source);
  json.key("score"), json.number(score.score);
  json.end_object();
}

void write_pack_card(JsonTextWriter& json, const PackCard& card) {
  json.begin_object();
  json.key("arena_id"), json.unsigned_integer(card.arena_id);
  json.key("pack_index"), json.unsigned_integer(card.pack_index);
  json.key("display_index"), json.unsigned_integer(card.display_index);
  json.key("name"), json.string(card.name);
  json.key("color"), json.string(card.color);
  json.key("rarity"), json.string(card.rarity);
  json.key("image"), json.optional_string(card.image);
  json.key("gih_wr"), write_optional_number(json, card.gih_wr);
  json.key("iwd"), write_optional_number(json, card.iwd);
  json.key("alsa"), write_optional_number(json, card.alsa);
  json.key("score"), json.number(card.score);
  json.key("base_score"), json.number(card.base_score);
  json.key("fit_delta"), json.number(card.fit_delta);
  json.key("power"), json.unsigned_integer(card.power);
  json.key("intrinsic_power"), write_optional_number(json, card.intrinsic_power);
  json.key("grade"), json.string(card.grade);
  json.key("confidence"), json.string(card.confidence);
  json.key("evidence_source"), json.string(card.evidence_source);
  json.key("evidence_observed"), json.boolean(card.evidence_observed);
  json.key("evidence_proxy"), json.boolean(card.evidence_proxy);
  json.key("review"), json.string(card.review);
  json.key("color_fit"), json.string(card.color_fit);
  json.key("role"), json.string(card.role);
  json.key("mechanics"), json.string_list(card.mechanics);
  json.key("consensus_score"), write_optional_number(json, card.consensus_score);
  json.key("source_scores"), write_list(json, card.source_scores, write_source_score);
  json.key("consensus_sources"), json.string_list(card.consensus_sources);
  json.key("consensus_notes"), json.string_list(card.consensus_notes);
  json.key("reasons"), json.string_list(card.reasons);
  json.end_object();
}

void write_pick_comparison(JsonTextWriter& json, const PickComparison& comparison) {
  json.begin_object();
  json.key("picked_name"), json.string(comparison.picked_name);
  json.key("rank"), json.unsigned_integer(comparison.rank);
  json.key("recommended_name"), json.string(comparison.recommended_name);
  json.key("note"), json.string(comparison.note);
  json.end_object();
}

void write_draft_signal(JsonTextWriter& json, const DraftSignal& signal) {
  json.begin_object();
  json.key("color"), json.string(signal.color);
  json.key("strength"), json.string(signal.strength);
  json.key("note"), json.string(signal.note);
  json.end_object();
}

void write_color_power(JsonTextWriter& json, const ColorPower& power) {
  json.begin_object();
  json.key("color"), json.string(power.color);
  json.key("total_power"), json.number(power.total_power);
  json.key("average_power"), json.number(power.average_power);
  json.key("card_count"), json.number(power.card_count);
  json.key("share_pct"), json.number(power.share_pct);
  json.end_object();
}

void write_potential_build(JsonTextWriter& json, const PotentialBuild& build) {
  json.begin_object();
  json.key("colors"), json.string(build.colors);
  json.key("archetype"), json.string(build.archetype);
  json.key("health"), json.string(build.health);
  json.key("current_playables");
  write_build_cards_json(build.current_playables, json.buffer());
  json.value_appended();
  json.key("spell_count"), json.unsigned_integer(build.spell_count);
  json.key("missing_creatures"), json.unsigned_integer(build.missing_creatures);
  json.key("missing_early_bodies"), json.unsigned_integer(build.missing_early_bodies);
  json.key("missing_removal"), json.unsigned_integer(build.missing_removal);
  json.key("missing_card_advantage"), json.unsigned_integer(build.missing_card_advantage);
  json.key("missing_fixing"), json.unsigned_integer(build.missing_fixing);
  json.key("missing_finishers"), json.unsigned_integer(build.missing_finishers);
  json.key("missing_synergy_support"), json.unsigned_integer(build.missing_synergy_support);
  json.key("duplicate_explanations"), json.string_list(build.duplicate_explanations);
  json.key("warnings"), json.string_list(build.warnings);
  json.end_object();
}

template <class Record, void (*Write)(JsonTextWriter&, const Record&)>
void write_one(const Record& record, std::string& out) {
  JsonTextWriter json(out);
  Write(json, record);
}

}  // namespace

nlohmann::json source_score_to_value(const SourceScore& score) {
  return {{"source", score.source}, {"score", value_number(score.score)}};
}

nlohmann::json pack_card_to_value(const PackCard& card) {
  nlohmann::json out = nlohmann::json::object();
  out["arena_id"] = card.arena_id;
  out["pack_index"] = card.pack_index;
  out["display_index"] = card.display_index;
  out["name"] = card.name;
  out["color"] = card.color;
  out["rarity"] = card.rarity;
  out["image"] = optional_text_value(card.image);
  out["gih_wr"] = optional_number_value(card.gih_wr);
  out["iwd"] = optional_number_value(card.iwd);
  out["alsa"] = optional_number_value(card.alsa);
  out["score"] = value_number(card.score);
  out["base_score"] = value_number(card.base_score);
  out["fit_delta"] = value_number(card.fit_delta);
  out["power"] = card.power;
  out["intrinsic_power"] = optional_number_value(card.intrinsic_power);
  out["grade"] = card.grade;
  out["confidence"] = card.confidence;
  out["evidence_source"] = card.evidence_source;
  out["evidence_observed"] = card.evidence_observed;
  out["evidence_proxy"] = card.evidence_proxy;
  out["review"] = card.review;
  out["color_fit"] = card.color_fit;
  out["role"] = card.role;
  out["mechanics"] = texts_value(card.mechanics);
  out["consensus_score"] = optional_number_value(card.consensus_score);
  out["source_scores"] = list_value(card.source_scores, source_score_to_value);
  out["consensus_sources"] = texts_value(card.consensus_sources);
  out["consensus_notes"] = texts_value(card.consensus_notes);
  out["reasons"] = texts_value(card.reasons);
  return out;
}

nlohmann::json pack_cards_to_value(const std::vector<PackCard>& cards) { return list_value(cards, pack_card_to_value); }

nlohmann::json pick_comparison_to_value(const PickComparison& comparison) {
  return {{"picked_name", comparison.picked_name},
          {"rank", comparison.rank},
          {"recommended_name", comparison.recommended_name},
          {"note", comparison.note}};
}

nlohmann::json draft_signal_to_value(const DraftSignal& signal) {
  return {{"color", signal.color}, {"strength", signal.strength}, {"note", signal.note}};
}

nlohmann::json color_power_to_value(const ColorPower& power) {
  return {{"color", power.color},
          {"total_power", value_number(power.total_power)},
          {"average_power", value_number(power.average_power)},
          {"card_count", value_number(power.card_count)},
          {"share_pct", value_number(power.share_pct)}};
}

nlohmann::json potential_build_to_value(const PotentialBuild& build) {
  nlohmann::json out = nlohmann::json::object();
  out["colors"] = build.colors;
  out["archetype"] = build.archetype;
  out["health"] = build.health;
  out["current_playables"] = build_cards_to_value(build.current_playables);
  out["spell_count"] = build.spell_count;
  out["missing_creatures"] = build.missing_creatures;
  out["missing_early_bodies"] = build.missing_early_bodies;
  out["missing_removal"] = build.missing_removal;
  out["missing_card_advantage"] = build.missing_card_advantage;
  out["missing_fixing"] = build.missing_fixing;
  out["missing_finishers"] = build.missing_finishers;
  out["missing_synergy_support"] = build.missing_synergy_support;
  out["duplicate_explanations"] = texts_value(build.duplicate_explanations);
  out["warnings"] = texts_value(build.warnings);
  return out;
}

nlohmann::json serialize_draft_view(const DraftView& view) {
  nlohmann::json out = nlohmann::json::object();
  out["set"] = view.set;
  out["format"] = view.format;
  out["pick_label"] = view.pick_label;
  out["pool_size"] = view.pool_size;
  out["missing_picks"] = view.missing_picks;
  out["pool_colors"] = view.pool_colors;
  out["pool_note"] = view.pool_note;
  out["synergy_note"] = view.synergy_note;
  out["rating_sources"] = texts_value(view.rating_sources);
  out["ratings_age_hours"] = view.ratings_age_hours ? nlohmann::json(*view.ratings_age_hours) : nlohmann::json(nullptr);
  out["signals"] = list_value(view.signals, draft_signal_to_value);
  out["color_power"] = list_value(view.color_power, color_power_to_value);
  out["curve"] = view.curve;
  out["curve_note"] = view.curve_note;
  out["pick_verdict"] = view.pick_verdict;
  out["pick_comparison"] = view.pick_comparison;
  out["last_pick"] = view.last_pick ? pick_comparison_to_value(*view.last_pick) : nlohmann::json(nullptr);
  out["pack_pending"] = view.pack_pending;
  out["cards"] = pack_cards_to_value(view.cards);
  out["catalog_revision"] = view.catalog_revision;
  out["source_revision"] = view.source_revision;
  out["catalog_source"] = view.catalog_source;
  out["catalog_status"] = view.catalog_status;
  out["catalog_freshness"] = view.catalog_freshness;
  out["catalog_offline"] = view.catalog_offline;
  out["potential_builds"] = list_value(view.potential_builds, potential_build_to_value);
  return out;
}

void write_draft_view_json(const DraftView& view, std::string& out) {
  JsonTextWriter json(out);
  json.begin_object();
  json.key("set"), json.string(view.set);
  json.key("format"), json.string(view.format);
  json.key("pick_label"), json.string(view.pick_label);
  json.key("pool_size"), json.unsigned_integer(view.pool_size);
  json.key("missing_picks"), json.unsigned_integer(view.missing_picks);
  json.key("pool_colors"), json.string(view.pool_colors);
  json.key("pool_note"), json.string(view.pool_note);
  json.key("synergy_note"), json.string(view.synergy_note);
  json.key("rating_sources"), json.string_list(view.rating_sources);
  json.key("ratings_age_hours");
  if (view.ratings_age_hours) {
    json.unsigned_integer(*view.ratings_age_hours);
  } else {
    json.null();
  }
  json.key("signals"), write_list(json, view.signals, write_draft_signal);
  json.key("color_power"), write_list(json, view.color_power, write_color_power);
  json.key("curve"), write_list(json, view.curve, [](JsonTextWriter& w, uint32_t n) { w.unsigned_integer(n); });
  json.key("curve_note"), json.string(view.curve_note);
  json.key("pick_verdict"), json.string(view.pick_verdict);
  json.key("pick_comparison"), json.string(view.pick_comparison);
  json.key("last_pick");
  if (view.last_pick) {
    write_pick_comparison(json, *view.last_pick);
  } else {
    json.null();
  }
  json.key("pack_pending"), json.boolean(view.pack_pending);
  json.key("cards"), write_list(json, view.cards, write_pack_card);
  json.key("catalog_revision"), json.string(view.catalog_revision);
  json.key("source_revision"), json.string(view.source_revision);
  json.key("catalog_source"), json.string(view.catalog_source);
  json.key("catalog_status"), json.string(view.catalog_status);
  json.key("catalog_freshness"), json.string(view.catalog_freshness);
  json.key("catalog_offline"), json.boolean(view.catalog_offline);
  json.key("potential_builds"), write_list(json, view.potential_builds, write_potential_build);
  json.end_object();
}

void write_pack_card_json(const PackCard& card, std::string& out) { write_one<PackCard, write_pack_card>(card, out); }
void write_source_score_json(const SourceScore& score, std::string& out) {
  write_one<SourceScore, write_source_score>(score, out);
}
void write_pick_comparison_json(const PickComparison& comparison, std::string& out) {
  write_one<PickComparison, write_pick_comparison>(comparison, out);
}
void write_draft_signal_json(const DraftSignal& signal, std::string& out) {
  write_one<DraftSignal, write_draft_signal>(signal, out);
}
void write_color_power_json(const ColorPower& power, std::string& out) {
  write_one<ColorPower, write_color_power>(power, out);
}
void write_potential_build_json(const PotentialBuild& build, std::string& out) {
  write_one<PotentialBuild, write_potential_build>(build, out);
}

}  // namespace quor::draft::advisor

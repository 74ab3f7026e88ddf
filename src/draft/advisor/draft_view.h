#pragma once

// The draft view: what the advisor tells the player about one pick (the pack ranked for
// the pool, the verdict on the top pick, the pool's lane, colour power and curve, the
// provisional build lanes, and where the ratings and the power catalog came from), with
// its two JSON forms:
//
// - the value form (keys in ascending byte order) for the snapshot reply and the
//   practice draft's payloads;
// - the text form (compact JSON text, keys in declaration order) for "draft-update".
//
// Both forms write every field; an absent optional value and a number that is not
// finite are written as null. Records are plain values: a copy is a deep copy.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "draft/advisor/build_records.h"
#include "draft/advisor/pack_card.h"

namespace quor::draft::advisor {

// One pack shown to the player, as the log gave it (numbers count from 0).
struct SeenPack {
  std::vector<uint32_t> cards;
  uint32_t pack_number = 0;
  uint32_t pick_number = 0;

  bool operator==(const SeenPack&) const = default;
};

// How the player's pick compared with the recommendation.
struct PickComparison {
  std::string picked_name;
  uint64_t rank = 0;  // place of the picked card in the ranked cards, from 1 (0: not among them)
  std::string recommended_name;
  std::string note;

  bool operator==(const PickComparison&) const = default;
};

// The worded recommendation of a ranked pack.
struct PickVerdict {
  std::string label;
  std::string explanation;

  bool operator==(const PickVerdict&) const = default;
};

// Fields in declaration order, which is the key order of the text form.
struct DraftView {
  std::string set;
  std::string format;
  std::string pick_label;  // "Pack {} Pick {}", counted from 1
  uint64_t pool_size = 0;
  uint64_t missing_picks = 0;  // picks made before this pack that the pool lacks
  std::string pool_colors;
  std::string pool_note;
  std::string synergy_note;
  std::vector<std::string> rating_sources;
  std::optional<uint32_t> ratings_age_hours;
  std::vector<DraftSignal> signals;
  std::vector<ColorPower> color_power;  // W, U, B, R, G
  std::vector<uint32_t> curve;          // mana value 0, 1, 2, 3, 4, 5+
  std::string curve_note;
  std::string pick_verdict;
  std::string pick_comparison;
  std::optional<PickComparison> last_pick;
  bool pack_pending = false;
  std::vector<PackCard> cards;  // highest score first
  std::string catalog_revision;
  std::string source_revision;
  std::string catalog_source;
  std::string catalog_status;
  std::string catalog_freshness;
  bool catalog_offline = true;
  std::vector<PotentialBuild> potential_builds;

  bool operator==(const DraftView&) const = default;
};

// The value form: an object of the 25 keys.
nlohmann::json serialize_draft_view(const DraftView& view);

// Appends the text form to `out`.
void write_draft_view_json(const DraftView& view, std::string& out);

// The value forms of the cards, in list order.
nlohmann::json pack_cards_to_value(const std::vector<PackCard>& cards);

// Element forms of each record inside a view: the value form, and the text form appended
// to `out`.
nlohmann::json pack_card_to_value(const PackCard& card);
void write_pack_card_json(const PackCard& card, std::string& out);
nlohmann::json source_score_to_value(const SourceScore& score);
void write_source_score_json(const SourceScore& score, std::string& out);
nlohmann::json pick_comparison_to_value(const PickComparison& comparison);
void write_pick_comparison_json(const PickComparison& comparison, std::string& out);
nlohmann::json draft_signal_to_value(const DraftSignal& signal);
void write_draft_signal_json(const DraftSignal& signal, std::string& out);
nlohmann::json color_power_to_value(const ColorPower& power);
void write_color_power_json(const ColorPower& power, std::string& out);
nlohmann::json potential_build_to_value(const PotentialBuild& build);
void write_potential_build_json(const PotentialBuild& build, std::string& out);

// An independent copy (the records copy deeply; the name keeps callers' intent visible).
inline DraftView clone_draft_view(const DraftView& view) { return view; }

}  // namespace quor::draft::advisor

#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quor::draft::power {

// The scale a card's score is on: the 1-55 Power scale, or the win-rate points of the
// rating sources (a 17Lands win rate shrunk towards its snapshot's mean, see
// power_ratings.h), which the power shown for the card is mapped from.
enum class RatingScale : std::uint8_t { power, win_rate_points };

// What a card's score rests on, besides its scale: a rating of the card, or the neutral
// prior that a catalog gives a card none of its data knows.
enum class RatingBasis : std::uint8_t { rated, neutral_prior };

// One card's rating-source entry: where its score comes from, the grade and the score.
// `base_score` is on the 1-55 Power scale in every entry the power model makes, except
// those on the win-rate points scale. `source` is the text shown for the card (the
// source's name, often with a note on this card); `origin` is the source's name alone,
// the same for every card it rates (empty: `source` is the name).
struct RatingSourceEntry {
  std::string source = {};
  std::string grade = {};
  double base_score = 0.0;
  bool proxy = false;     // the score is proxy evidence (e.g. another printing's statistics)
  bool observed = false;  // the score rests on observed game results
  RatingScale scale = RatingScale::power;
  RatingBasis basis = RatingBasis::rated;
  std::string origin = {};

  bool operator==(const RatingSourceEntry&) const = default;
};

using RatingSourceEntries = std::unordered_map<uint32_t, RatingSourceEntry>;

// A short summary of a card's evidence, with the entry's scale, basis and origin.
struct RatingSourceNote {
  std::string source;
  std::string grade;
  bool proxy = false;
  bool observed = false;
  RatingScale scale = RatingScale::power;
  RatingBasis basis = RatingBasis::rated;
  std::string origin = {};

  bool operator==(const RatingSourceNote&) const = default;
};

// The note of an entry, and the entry of a note with its score.
RatingSourceNote note_of(const RatingSourceEntry& entry);
RatingSourceEntry entry_of(const RatingSourceNote& note, double base_score);

// The name a note's or an entry's source goes by: its origin, else its text.
const std::string& origin_name(const RatingSourceNote& note);
const std::string& origin_name(const RatingSourceEntry& entry);

// How the scale is written in a card's raw evidence ("scale": "win_rate_points"; no key
// for the Power scale), and read back from it (anything else: the Power scale).
inline constexpr std::string_view kWinRatePointsScaleName = "win_rate_points";

// A note as a JSON object of the keys "source", "grade", "proxy" and "observed": the value
// form (keys come out in byte order) and the compact text form appended to `out` (keys in
// that order).
nlohmann::json rating_source_note_to_value(const RatingSourceNote& note);
void write_rating_source_note(const RatingSourceNote& note, std::string& out);

// A JSON value that never changes once made, so copies share it. A card's evidence is a
// tree of dozens of nodes, and the evidence kept for a built-in set is handed to every
// catalog made of it: sharing makes that a pointer copy rather than a deep copy and free.
// To change a value, build a new one and assign it. Null by default. Neither way between
// a JSON value and a shared one is implicit, so that every deep copy is written out:
// `SharedJson(value)` takes a value in, `json(*shared)` copies one out.
class SharedJson {
 public:
  SharedJson() = default;
  explicit SharedJson(nlohmann::json value) : value_(std::make_shared<const nlohmann::json>(std::move(value))) {}

  const nlohmann::json& get() const { return value_ ? *value_ : null_value(); }
  const nlohmann::json& operator*() const { return get(); }
  const nlohmann::json* operator->() const { return &get(); }
  template <class Key>
  const nlohmann::json& operator[](Key&& key) const {
    return get()[std::forward<Key>(key)];
  }

  friend bool operator==(const SharedJson& a, const SharedJson& b) {
    return a.value_ == b.value_ || a.get() == b.get();
  }
  friend bool operator==(const SharedJson& a, const nlohmann::json& b) { return a.get() == b; }

 private:
  static const nlohmann::json& null_value() {
    static const nlohmann::json null;
    return null;
  }

  std::shared_ptr<const nlohmann::json> value_;
};

// The power rating table of one set and format. `intrinsic` and `raw_evidence` hold the
// same card ids; every id of `evidence` is in `intrinsic`. A value type: copies are
// independent (the evidence values are shared, but never change).
struct PowerCatalog {
  std::string set;
  std::string format;
  std::string catalog_revision;
  std::unordered_map<uint32_t, double> intrinsic;
  std::unordered_map<uint32_t, SharedJson> raw_evidence;
  std::unordered_map<uint32_t, RatingSourceNote> evidence;

  bool operator==(const PowerCatalog&) const = default;
};

// A catalog of `entries` whose revision is a digest of the set, the format and the entries
// taken in ascending id order, so equal inputs always give equal revisions.
PowerCatalog native_power_rating_table(std::string_view set, std::string_view format,
                                       const RatingSourceEntries& entries);

namespace detail {
// native_power_rating_table with an empty `raw_evidence` map, for producers that fill it
// with evidence objects of their own.
PowerCatalog native_power_rating_table_without_raw_evidence(std::string_view set, std::string_view format,
                                                            const RatingSourceEntries& entries);
// The revision native_power_rating_table gives the entries that `catalog` holds (each
// card's intrinsic score with its evidence note), under the catalog's set and format.
std::string native_catalog_revision(const PowerCatalog& catalog);
}  // namespace detail

}  // namespace quor::draft::power

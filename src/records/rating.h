#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quor {

// One card's 17Lands statistics for one set and draft format. The fields keep the
// service's declaration order, which is also the order of the positional JSON form.
// The readers live with the rating layer; this header is only the value type, so the
// card cache and the log reader can take ratings without depending on that layer.
struct Rating {
  uint32_t mtga_id = 0;
  std::string name;
  std::string color;
  std::string rarity;
  std::string url;
  std::vector<std::string> types;
  std::optional<double> avg_seen;
  std::optional<double> avg_pick;
  std::optional<uint32_t> seen_count;
  std::optional<uint32_t> game_count;
  std::optional<uint32_t> ever_drawn_game_count;
  std::optional<double> play_rate;
  std::optional<double> ever_drawn_win_rate;
  std::optional<double> drawn_improvement_win_rate;

  bool operator==(const Rating&) const = default;
};

// Arena id to rating; unordered, consumers that need an order sort.
using RatingMap = std::unordered_map<uint32_t, Rating>;

// A deep copy (the value type already copies deeply; the name keeps callers' intent visible).
inline Rating clone_rating(const Rating& rating) { return rating; }

// Per-card attributes of a catalog snapshot.
struct CardAttrs {
  double mana_value = 0.0;
  bool creature = false;
  bool land = false;  // a land is never counted or rated as a spell
};

}  // namespace quor

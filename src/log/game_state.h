#pragma once

// The picture of the current game, folded from the log's deck lines and the game
// server's state messages, and the snapshot the deck view and match records read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quor::log {

class LogLine;

// One game object seen with the card type land, as last seen.
struct LandObject {
  std::optional<int64_t> controller_seat;
  std::optional<int64_t> zone_id;
  uint32_t grp_id = 0;
  bool tapped = false;
  bool operator==(const LandObject&) const = default;
};

struct GameStateTracker {
  std::optional<int64_t> my_seat;         // unknown until a state message reveals it
  std::optional<uint64_t> library_count;  // instance ids in the user's library, as last seen
  std::string deck_name;                  // "Deck" when only an unnamed deck list was seen
  std::string event_id;                   // from the game-start line
  std::string super_format;               // "/gameInfo/superFormat"
  std::vector<uint32_t> drawn;            // the user's cards, in the order first seen in hand
  std::vector<uint32_t> opponent_seen;    // the opponent's cards, in the order first seen
  std::unordered_map<uint32_t, uint32_t> deck_counts;
  std::unordered_map<int64_t, uint32_t> instance_grp_ids;
  std::unordered_map<int64_t, int64_t> instance_owner_seats;  // the seat owning each game object seen
  std::unordered_set<int64_t> hand_seen;
  std::unordered_set<int64_t> opponent_seen_ids;
  std::unordered_set<int64_t> non_card_instances;  // abilities and trigger holders: game objects that are no card
  std::unordered_map<int64_t, LandObject> lands;
  std::unordered_map<int64_t, std::string> zone_types;
  std::unordered_map<int64_t, int64_t> life_totals;
  bool in_game = false;
};

// A copy of the tracker for readers; it shares nothing with the tracker.
struct GameSnapshot {
  std::optional<int64_t> my_seat;
  std::optional<uint64_t> library_count;
  std::optional<int64_t> my_life;
  std::optional<int64_t> opponent_life;
  std::string deck_name;
  std::string event_id;
  std::string super_format;
  std::unordered_map<uint32_t, uint32_t> deck_counts;
  std::unordered_map<uint32_t, uint32_t> remaining_counts;  // deck count minus copies seen in hand, at least 0
  std::vector<uint32_t> drawn;                              // newest first
  std::vector<uint32_t> opponent_seen;                      // newest first
  std::vector<uint32_t> land_grp_ids;                       // every land seen, ascending, each once
  std::vector<std::pair<uint32_t, bool>> battlefield_lands; // the user's (card id, tapped): untapped first, then by id
  std::vector<uint32_t> hand_lands;                         // the user's lands in hand, ascending
  bool in_game = false;
};

GameStateTracker new_game_state_tracker();

// Empties every field (keeping the containers' capacity).
void reset_game_state_tracker(GameStateTracker& tracker);

// Feeds one log line to the tracker; true when the line was a deck, game-state,
// game-start or match-end line that the tracker took.
bool handle_deck_and_game_line(GameStateTracker& tracker, const LogLine& line);
bool handle_deck_and_game_line(GameStateTracker& tracker, std::string_view line);

GameSnapshot game_state_snapshot(const GameStateTracker& tracker);

// A line of the game loading its assets; the log watcher resets the tracker on it.
// (A LogLine says the same in its kinds.)
bool is_asset_manifest_line(std::string_view line);

// A match-room line saying the match ended.
bool is_match_end_line(std::string_view line);

}  // namespace quor::log

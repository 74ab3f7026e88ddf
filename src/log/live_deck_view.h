#pragma once

// The live deck view shown during a game: the library's cards with their draw chances,
// land odds, curves, the cards drawn last, the lands in play and what the opponent has
// shown, built from the game-state tracker and the card data. Two JSON forms: a value
// (keys in ascending byte order) for the snapshot reply and compact text (keys in
// declaration order) for the deck-update event.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "cards/card_cache.h"
#include "cards/card_identity_backfill.h"
#include "log/game_state.h"
#include "records/rating.h"

namespace quor::log {

struct DeckCard {
  std::string name;
  std::string colors;
  std::string mana_cost;
  std::string rarity;
  uint32_t qty = 0;        // copies in the deck list
  uint32_t remaining = 0;  // copies still in the library
  std::optional<std::string> image;
  std::optional<std::string> art_crop;
  float cmc = 0.0f;
  bool is_land = false;
  float draw_pct = 0.0f;  // chance that the next draw is a copy, in percent
  bool operator==(const DeckCard&) const = default;
};

struct OpponentCard {
  std::string name;
  std::string colors;
  std::string mana_cost;
  std::optional<std::string> image;
  uint32_t count = 0;  // instances seen with this name
  bool operator==(const OpponentCard&) const = default;
};

struct LandInPlay {
  std::string name;
  std::optional<std::string> image;
  bool tapped = false;
  bool operator==(const LandInPlay&) const = default;
};

struct DeckView {
  std::string deck_name;
  std::string match_kind;
  std::optional<int64_t> life_me;
  std::optional<int64_t> life_opp;
  uint64_t library_size = 0;
  uint32_t lands_remaining = 0;
  float draw_land_pct = 0.0f;
  std::vector<std::string> drawn_last;  // newest first, at most 8
  std::vector<DeckCard> cards;          // non-lands first, then by mana value and name
  std::vector<OpponentCard> opp_cards;  // in order of first appearance, newest first
  std::array<uint32_t, 7> curve{};      // non-land copies left by mana value 0 … 6+
  std::array<float, 3> land_odds{};     // chance of a land within 1, 2, 3 draws, in percent
  std::string opp_colors;               // in WUBRG order
  std::array<uint32_t, 7> opp_curve{};
  uint32_t opp_seen = 0;  // entries of opp_cards
  std::vector<LandInPlay> lands_in_play;
  uint32_t lands_in_hand = 0;
  uint32_t lands_untapped = 0;
  bool operator==(const DeckView&) const = default;
};

// What to show for one card: name, colour letters and image.
using DeckCardDisplay = cards::CardDisplay;

// The card data the view reads, bound by the application shell to the card cache and
// the card display lookups. Each call runs under the Engine lock.
struct DeckViewCards {
  // The card cache row; none when there is none or it cannot be read.
  std::function<std::optional<cards::CachedCard>(uint32_t arena_id)> cached_card;
  // Name, colours and image for a card, from the cache and the ratings; "#<id>" when
  // nothing is known of it.
  std::function<DeckCardDisplay(uint32_t arena_id, const RatingMap& ratings)> display;
  // Adds minimal cache rows for rated cards not yet cached; the outcome is ignored.
  std::function<void(std::span<const Rating> ratings)> insert_missing_rating_cards;
  // Completes cache rows of the deck's cards (game database, card service).
  std::function<void(std::span<const uint32_t> arena_ids)> backfill_identity;
};

using CardDisplayLookup = std::function<DeckCardDisplay(uint32_t arena_id, const RatingMap& ratings)>;
using CardIdentityBackfill = std::function<void(std::span<const uint32_t> arena_ids)>;

// The card cache's reads and inserts, with the given display lookup and identity backfill.
DeckViewCards deck_view_cards(SQLite::Database& cards_db, CardDisplayLookup display, CardIdentityBackfill backfill);

// The same, bound to the card data layer: `card_display_info` and `backfill_card_identity`
// with the lent backfill context (which must outlive the returned lookups).
DeckViewCards deck_view_cards(cards::CardBackfillContext& backfill_context);

// The Engine fields the view reads and writes, lent for one call under the Engine lock.
struct DeckViewContext {
  const GameStateTracker& tracker;
  // The rating map of the first entry of the Engine's ratings cache; empty without one.
  const RatingMap& ratings;
  const DeckViewCards& cards;
  std::string& activity;
  bool& user_hidden;
  std::optional<DeckView>& deck;
};

// Builds the view of the tracked game; none without a game or a deck list. Changes
// none of the context's fields.
std::optional<DeckView> build_live_deck_view(const DeckViewContext& context);

// With a game tracked: sets the activity to "deck", clears the user's request to hide
// the overlay, rebuilds the view and stores a copy as the Engine's deck. Returns whether
// the activity changed and the view. Without a game: (false, none) and no change.
std::pair<bool, std::optional<DeckView>> refresh_live_deck_view(DeckViewContext& context);

// The value form (the snapshot reply's "deck").
nlohmann::json serialize_deck_view(const DeckView& view);
// Appends the text form (the deck-update payload): compact, keys in declaration order.
void write_deck_view(const DeckView& view, std::string& out);

// Value-form field helpers: absent optionals and non-finite floats become null; a float
// is widened to 64 bits.
void serialize_field_opt_string(nlohmann::json& object, std::string_view key, const std::optional<std::string>& value);
void serialize_field_opt_i64(nlohmann::json& object, std::string_view key, std::optional<int64_t> value);
void serialize_field_f32(nlohmann::json& object, std::string_view key, float value);

// The deck view's label for a game format ("SuperFormat_Limited" gives "Limited"), or
// the match kind of the event when the format is blank or unknown.
std::string match_kind_label(std::string_view super_format, std::string_view event_id);

}  // namespace quor::log

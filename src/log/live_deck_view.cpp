#include "log/live_deck_view.h"

#include <algorithm>
#include <cmath>

#include "cards/card_text.h"
#include "log/match_result.h"
#include "log/white_space.h"
#include "records/activity_names.h"
#include "util/ascii_text.h"
#include "util/json_write.h"
#include "util/unicode.h"

namespace quor::log {

namespace {

constexpr size_t kMaxRatingCopies = 75;
constexpr size_t kDrawnShown = 8;
constexpr std::string_view kColorOrder = "WUBRG";

// Mana value rounded half away from zero; negatives and NaN give 0, at most 6.
size_t curve_bucket(float mana_value) {
  float rounded = std::round(mana_value);
  if (!(rounded > 0.0f)) return 0;
  return rounded >= 6.0f ? 6 : static_cast<size_t>(rounded);
}

// "BEST" gives "Best": the first character upper-cased, the rest lower-cased.
std::string capitalised(std::string_view word) {
  std::u32string code_points = util::decode_utf8(word);
  if (code_points.empty()) return {};
  std::string out = util::encode_utf8(util::upper_case_mapping(code_points[0]));
  out += util::to_lower_unicode(util::encode_utf8(std::u32string_view(code_points).substr(1)));
  return out;
}

// Chance of at least one land within 1, 2 and 3 draws, from the library size and the
// land copies left in it; computed in doubles, kept as floats.
std::array<float, 3> land_odds(int64_t library, uint32_t lands) {
  if (library <= 0 || lands == 0) return {0.0f, 0.0f, 0.0f};
  double n = static_cast<double>(library);
  double k = static_cast<double>(lands);
  double p1 = std::max(n - k, 0.0) / n;
  double p2 = p1;
  double p3 = p1;
  if (library > 1) {
    p2 = p1 * std::max(n - k - 1.0, 0.0) / (n - 1.0);
    p3 = library == 2 ? p2 : p2 * std::max(n - k - 2.0, 0.0) / (n - 2.0);
  }
  return {static_cast<float>((1.0 - p1) * 100.0), static_cast<float>((1.0 - p2) * 100.0),
          static_cast<float>((1.0 - p3) * 100.0)};
}

std::optional<cards::CachedCard> cached(const DeckViewCards& cards, uint32_t id) {
  return cards.cached_card ? cards.cached_card(id) : std::nullopt;
}

DeckCardDisplay display(const DeckViewCards& cards, uint32_t id, const RatingMap& ratings) {
  if (cards.display) return cards.display(id, ratings);
  return DeckCardDisplay{"#" + std::to_string(id), "", std::nullopt};
}

// Makes sure the deck's cards are in the card cache before they are shown.
void prepare_deck_cards(const DeckViewContext& context, const GameSnapshot& snapshot) {
  std::vector<uint32_t> deck_ids;
  std::vector<Rating> rated;
  for (const auto& [id, count] : snapshot.deck_counts) {
    deck_ids.push_back(id);
    if (rated.size() >= kMaxRatingCopies) continue;
    if (auto rating = context.ratings.find(id); rating != context.ratings.end()) {
      rated.push_back(clone_rating(rating->second));
    }
  }
  if (context.cards.insert_missing_rating_cards) context.cards.insert_missing_rating_cards(rated);
  if (context.cards.backfill_identity) context.cards.backfill_identity(deck_ids);
}

DeckCard deck_card(const DeckViewContext& context, const GameSnapshot& snapshot, uint32_t id, uint32_t qty,
                   float divisor) {
  DeckCard card;
  DeckCardDisplay shown = display(context.cards, id, context.ratings);
  card.name = std::move(shown.name);
  card.colors = std::move(shown.colors);
  card.image = std::move(shown.image);

  auto row = cached(context.cards, id);
  auto rating = context.ratings.find(id);
  const Rating* rated = rating == context.ratings.end() ? nullptr : &rating->second;
  std::string type_text;
  if (row) {
    card.mana_cost = row->mana_cost;
    card.cmc = row->cmc;
    card.art_crop = row->art_crop;
    card.rarity = row->rarity;
    type_text = row->type_line;
  } else if (rated) {
    card.rarity = rated->rarity;
    type_text = util::join_words(rated->types);
  }
  card.is_land = util::to_lower_unicode(type_text).find("land") != std::string::npos ||
                 std::binary_search(snapshot.land_grp_ids.begin(), snapshot.land_grp_ids.end(), id);
  card.qty = qty;
  auto remaining = snapshot.remaining_counts.find(id);
  card.remaining = remaining == snapshot.remaining_counts.end() ? qty : remaining->second;
  card.draw_pct = static_cast<float>(card.remaining) / divisor * 100.0f;
  return card;
}

// Non-lands first, then mana value (values that do not compare count as equal), then name.
bool deck_order(const DeckCard& a, const DeckCard& b) {
  if (a.is_land != b.is_land) return !a.is_land;
  if (a.cmc < b.cmc) return true;
  if (b.cmc < a.cmc) return false;
  return a.name < b.name;
}

std::vector<OpponentCard> opponent_cards(const DeckViewContext& context, const GameSnapshot& snapshot) {
  std::vector<OpponentCard> seen;
  for (uint32_t id : snapshot.opponent_seen) {
    DeckCardDisplay shown = display(context.cards, id, context.ratings);
    auto entry = std::find_if(seen.begin(), seen.end(), [&](const OpponentCard& card) { return card.name == shown.name; });
    if (entry != seen.end()) {
      ++entry->count;
      continue;
    }
    auto row = cached(context.cards, id);
    seen.push_back(OpponentCard{std::move(shown.name), std::move(shown.colors), row ? row->mana_cost : std::string(),
                                std::move(shown.image), 1});
  }
  return seen;
}

std::string opponent_colors(const DeckViewContext& context, const GameSnapshot& snapshot) {
  std::string letters;
  for (uint32_t id : snapshot.opponent_seen) letters += display(context.cards, id, context.ratings).colors;
  std::string colors;
  for (char color : kColorOrder) {
    if (letters.find(color) != std::string::npos) colors += color;
  }
  return colors;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json optional_integer(std::optional<int64_t> value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}


}  // namespace

DeckViewCards deck_view_cards(SQLite::Database& cards_db, CardDisplayLookup display_lookup,
                              CardIdentityBackfill backfill) {
  DeckViewCards lookups;
  lookups.cached_card = [&cards_db](uint32_t id) -> std::optional<cards::CachedCard> {
    auto card = cards::get_cached_card(cards_db, id);
    return card ? *card : std::nullopt;  // a read error counts as a card not cached
  };
  lookups.display = std::move(display_lookup);
  lookups.insert_missing_rating_cards = [&cards_db](std::span<const Rating> ratings) {
    (void)cards::insert_missing_cards(cards_db, ratings);
  };
  lookups.backfill_identity = std::move(backfill);
  return lookups;
}

DeckViewCards deck_view_cards(cards::CardBackfillContext& backfill_context) {
  return deck_view_cards(
      backfill_context.cards_db,
      [&backfill_context](uint32_t id, const RatingMap& ratings) {
        return cards::card_display_info(backfill_context.cards_db, id, ratings);
      },
      [&backfill_context](std::span<const uint32_t> ids) { cards::backfill_card_identity(backfill_context, ids); });
}

std::string match_kind_label(std::string_view super_format, std::string_view event_id) {
  std::string_view rest = trim_white_space(super_format);
  while (rest.starts_with("SuperFormat_")) rest.remove_prefix(std::string_view("SuperFormat_").size());
  if (rest.empty() || util::equals_ignoring_ascii_case(rest, "unknown")) return classify_match_kind(event_id);
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('_', start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) words.push_back(capitalised(rest.substr(start, end - start)));
    start = end + 1;
  }
  return util::join_words(words);
}

std::optional<DeckView> build_live_deck_view(const DeckViewContext& context) {
  GameSnapshot snapshot = game_state_snapshot(context.tracker);
  if (!snapshot.in_game || snapshot.deck_counts.empty()) return std::nullopt;
  prepare_deck_cards(context, snapshot);

  DeckView view;
  if (snapshot.library_count) {
    view.library_size = *snapshot.library_count;
  } else {
    for (const auto& [id, count] : snapshot.remaining_counts) view.library_size += count;
  }
  float divisor = static_cast<float>(view.library_size == 0 ? 1 : view.library_size);

  for (const auto& [id, qty] : snapshot.deck_counts) view.cards.push_back(deck_card(context, snapshot, id, qty, divisor));
  for (const DeckCard& card : view.cards) {
    if (card.is_land) view.lands_remaining += card.remaining;
  }
  std::stable_sort(view.cards.begin(), view.cards.end(), deck_order);

  for (size_t i = 0; i < snapshot.drawn.size() && i < kDrawnShown; ++i) {
    view.drawn_last.push_back(display(context.cards, snapshot.drawn[i], context.ratings).name);
  }

  view.opp_cards = opponent_cards(context, snapshot);
  view.opp_seen = static_cast<uint32_t>(view.opp_cards.size());

  for (const DeckCard& card : view.cards) {
    if (!card.is_land && card.remaining > 0) view.curve[curve_bucket(card.cmc)] += card.remaining;
  }
  view.land_odds = land_odds(static_cast<int64_t>(view.library_size), view.lands_remaining);
  view.match_kind = match_kind_label(snapshot.super_format, snapshot.event_id);
  view.opp_colors = opponent_colors(context, snapshot);

  for (const auto& [id, tapped] : snapshot.battlefield_lands) {
    DeckCardDisplay shown = display(context.cards, id, context.ratings);
    view.lands_in_play.push_back(LandInPlay{std::move(shown.name), std::move(shown.image), tapped});
    if (!tapped) ++view.lands_untapped;
  }
  for (const OpponentCard& card : view.opp_cards) {
    if (card.mana_cost.empty()) continue;
    float mana_value = cards::mana_value_from_cost(card.mana_cost);
    if (mana_value > 0.0f) view.opp_curve[curve_bucket(mana_value)] += card.count;
  }

  view.deck_name = snapshot.deck_name;
  view.life_me = snapshot.my_life;
  view.life_opp = snapshot.opponent_life;
  view.draw_land_pct = static_cast<float>(view.lands_remaining) / divisor * 100.0f;
  view.lands_in_hand = static_cast<uint32_t>(snapshot.hand_lands.size());
  return view;
}

std::pair<bool, std::optional<DeckView>> refresh_live_deck_view(DeckViewContext& context) {
  if (!game_state_snapshot(context.tracker).in_game) return {false, std::nullopt};
  bool activity_changed = context.activity != records::kActivityDeck;
  context.activity = records::kActivityDeck;
  context.user_hidden = false;
  std::optional<DeckView> view = build_live_deck_view(context);
  context.deck = view;
  return {activity_changed, std::move(view)};
}

void serialize_field_opt_string(nlohmann::json& object, std::string_view key, const std::optional<std::string>& value) {
  object[std::string(key)] = value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

void serialize_field_opt_i64(nlohmann::json& object, std::string_view key, std::optional<int64_t> value) {
  object[std::string(key)] = value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

void serialize_field_f32(nlohmann::json& object, std::string_view key, float value) {
  object[std::string(key)] = util::json::value_number(value);
}

nlohmann::json serialize_deck_view(const DeckView& view) {
  nlohmann::json object = nlohmann::json::object();
  object["deck_name"] = view.deck_name;
  object["match_kind"] = view.match_kind;
  serialize_field_opt_i64(object, "life_me", view.life_me);
  serialize_field_opt_i64(object, "life_opp", view.life_opp);
  object["library_size"] = view.library_size;
  object["lands_remaining"] = view.lands_remaining;
  serialize_field_f32(object, "draw_land_pct", view.draw_land_pct);
  object["drawn_last"] = view.drawn_last;

  nlohmann::json cards = nlohmann::json::array();
  for (const DeckCard& card : view.cards) {
    nlohmann::json entry = nlohmann::json::object();
    entry["name"] = card.name;
    entry["colors"] = card.colors;
    entry["mana_cost"] = card.mana_cost;
    entry["rarity"] = card.rarity;
    entry["qty"] = card.qty;
    entry["remaining"] = card.remaining;
    serialize_field_opt_string(entry, "image", card.image);
    serialize_field_opt_string(entry, "art_crop", card.art_crop);
    serialize_field_f32(entry, "cmc", card.cmc);
    entry["is_land"] = card.is_land;
    serialize_field_f32(entry, "draw_pct", card.draw_pct);
    cards.push_back(std::move(entry));
  }
  object["cards"] = std::move(cards);

  nlohmann::json opponent = nlohmann::json::array();
  for (const OpponentCard& card : view.opp_cards) {
    nlohmann::json entry = nlohmann::json::object();
    entry["name"] = card.name;
    entry["colors"] = card.colors;
    entry["mana_cost"] = card.mana_cost;
    serialize_field_opt_string(entry, "image", card.image);
    entry["count"] = card.count;
    opponent.push_back(std::move(entry));
  }
  object["opp_cards"] = std::move(opponent);

  object["curve"] = view.curve;
  object["land_odds"] = nlohmann::json::array();
  for (float odds : view.land_odds) object["land_odds"].push_back(util::json::value_number(odds));
  object["opp_colors"] = view.opp_colors;
  object["opp_curve"] = view.opp_curve;
  object["opp_seen"] = view.opp_seen;

  nlohmann::json lands = nlohmann::json::array();
  for (const LandInPlay& land : view.lands_in_play) {
    nlohmann::json entry = nlohmann::json::object();
    entry["name"] = land.name;
    serialize_field_opt_string(entry, "image", land.image);
    entry["tapped"] = land.tapped;
    lands.push_back(std::move(entry));
  }
  object["lands_in_play"] = std::move(lands);
  object["lands_in_hand"] = view.lands_in_hand;
  object["lands_untapped"] = view.lands_untapped;
  return object;
}

void write_deck_view(const DeckView& view, std::string& out) {
  using util::json::text_number;
  nlohmann::ordered_json object;
  object["deck_name"] = view.deck_name;
  object["match_kind"] = view.match_kind;
  object["life_me"] = optional_integer(view.life_me);
  object["life_opp"] = optional_integer(view.life_opp);
  object["library_size"] = view.library_size;
  object["lands_remaining"] = view.lands_remaining;
  object["draw_land_pct"] = text_number(view.draw_land_pct);
  object["drawn_last"] = view.drawn_last;

  object["cards"] = nlohmann::ordered_json::array();
  for (const DeckCard& card : view.cards) {
    nlohmann::ordered_json entry;
    entry["name"] = card.name;
    entry["colors"] = card.colors;
    entry["mana_cost"] = card.mana_cost;
    entry["rarity"] = card.rarity;
    entry["qty"] = card.qty;
    entry["remaining"] = card.remaining;
    entry["image"] = optional_text(card.image);
    entry["art_crop"] = optional_text(card.art_crop);
    entry["cmc"] = text_number(card.cmc);
    entry["is_land"] = card.is_land;
    entry["draw_pct"] = text_number(card.draw_pct);
    object["cards"].push_back(std::move(entry));
  }

  object["opp_cards"] = nlohmann::ordered_json::array();
  for (const OpponentCard& card : view.opp_cards) {
    nlohmann::ordered_json entry;
    entry["name"] = card.name;
    entry["colors"] = card.colors;
    entry["mana_cost"] = card.mana_cost;
    entry["image"] = optional_text(card.image);
    entry["count"] = card.count;
    object["opp_cards"].push_back(std::move(entry));
  }

  object["curve"] = view.curve;
  object["land_odds"] = nlohmann::ordered_json::array();
  for (float odds : view.land_odds) object["land_odds"].push_back(text_number(odds));
  object["opp_colors"] = view.opp_colors;
  object["opp_curve"] = view.opp_curve;
  object["opp_seen"] = view.opp_seen;

  object["lands_in_play"] = nlohmann::ordered_json::array();
  for (const LandInPlay& land : view.lands_in_play) {
    nlohmann::ordered_json entry;
    entry["name"] = land.name;
    entry["image"] = optional_text(land.image);
    entry["tapped"] = land.tapped;
    object["lands_in_play"].push_back(std::move(entry));
  }
  object["lands_in_hand"] = view.lands_in_hand;
  object["lands_untapped"] = view.lands_untapped;
  out += util::json::dump_compact(object);
}

}  // namespace quor::log

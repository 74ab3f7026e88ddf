#include "log/game_state.h"

#include <algorithm>

#include "log/log_line.h"
#include "log/log_json.h"
#include "log/line_text.h"

namespace quor::log {

namespace dom = simdjson::dom;

namespace {

std::optional<dom::object> as_object(JsonValue value) {
  dom::object object;
  if (value.get_object().get(object)) return std::nullopt;
  return object;
}

std::optional<dom::array> as_array(std::optional<JsonValue> value) {
  dom::array array;
  if (!value || value->get_array().get(array)) return std::nullopt;
  return array;
}

bool list_holds_text(std::optional<JsonValue> value, std::string_view text) {
  auto list = as_array(value);
  if (!list) return false;
  for (JsonValue element : *list) {
    if (as_text(element) == text) return true;
  }
  return false;
}

std::optional<bool> as_bool(std::optional<JsonValue> value) {
  bool flag = false;
  if (!value || value->get_bool().get(flag)) return std::nullopt;
  return flag;
}

std::optional<int64_t> integer_of(std::optional<JsonValue> value) {
  return value ? as_integer(*value) : std::nullopt;
}

// Clears the picture of the game but keeps the game flag, event id and deck name.
void start_fresh_picture(GameStateTracker& tracker) {
  bool in_game = tracker.in_game;
  std::string event_id = std::move(tracker.event_id);
  std::string deck_name = std::move(tracker.deck_name);
  reset_game_state_tracker(tracker);
  tracker.in_game = in_game;
  tracker.event_id = std::move(event_id);
  tracker.deck_name = std::move(deck_name);
}

// A deck submission: a "deckCards" list anywhere, or the "CourseDeck" of a match
// being created. False when the line holds neither.
bool apply_deck_line(GameStateTracker& tracker, JsonValue object) {
  if (auto ids = find_id_list_recursive(object, "deckCards")) {
    std::unordered_map<uint32_t, uint32_t> counts;
    for (uint64_t id : *ids) ++counts[static_cast<uint32_t>(id)];
    start_fresh_picture(tracker);
    tracker.deck_counts = std::move(counts);
    if (tracker.deck_name.empty()) tracker.deck_name = "Deck";
    return true;
  }
  if (text_member(object, "CurrentModule") != "CreateMatch") return false;
  auto course_deck = find_key_recursive(object, "CourseDeck");
  auto main_deck = course_deck ? array_member(*course_deck, "MainDeck") : std::nullopt;
  if (!main_deck) return false;
  std::unordered_map<uint32_t, uint32_t> counts;
  for (JsonValue entry : *main_deck) {
    auto card_id = low32_member(entry, "cardId");
    auto quantity = low32_member(entry, "quantity");
    if (card_id && quantity) counts[*card_id] += *quantity;
  }
  if (counts.empty()) return false;
  tracker.deck_counts = std::move(counts);
  tracker.deck_name = bounded_log_name(find_deck_summary_name(object).value_or(""));
  return true;
}

// An ability on the stack or a trigger holder carries the ability's id as its "grpId":
// it is no card of anyone's deck.
bool is_non_card_object_type(std::optional<std::string_view> type) {
  return type == "GameObjectType_Ability" || type == "GameObjectType_TriggerHolder" ||
         type == "GameObjectType_Emblem" || type == "GameObjectType_Boon";
}

void apply_game_objects(GameStateTracker& tracker, dom::array objects) {
  for (JsonValue element : objects) {
    auto object = as_object(element);
    if (!object) continue;
    std::optional<JsonValue> instance_value, grp_value, card_types, controller, owner, zone, tapped, type;
    for (dom::key_value_pair field : *object) {
      if (field.key == "instanceId") instance_value = field.value;
      else if (field.key == "type") type = field.value;
      else if (field.key == "grpId") grp_value = field.value;
      else if (field.key == "ownerSeatId") owner = field.value;
      else if (field.key == "cardTypes") card_types = field.value;
      else if (field.key == "controllerSeatId") controller = field.value;
      else if (field.key == "zoneId") zone = field.value;
      else if (field.key == "isTapped") tapped = field.value;
    }
    auto instance = integer_of(instance_value);
    if (!instance) continue;
    if (auto owner_seat = integer_of(owner)) tracker.instance_owner_seats[*instance] = *owner_seat;
    if (type && is_non_card_object_type(as_text(*type))) tracker.non_card_instances.insert(*instance);
    auto grp = grp_value ? as_unsigned(*grp_value) : std::nullopt;
    if (!grp) continue;
    uint32_t grp_id = static_cast<uint32_t>(*grp);
    if (*grp != 0) tracker.instance_grp_ids[*instance] = grp_id;

    auto existing = tracker.lands.find(*instance);
    if (existing != tracker.lands.end()) {
      LandObject& land = existing->second;
      land.grp_id = grp_id;
      if (auto seat = integer_of(controller)) land.controller_seat = seat;
      if (auto zone_id = integer_of(zone)) land.zone_id = zone_id;
      if (auto is_tapped = as_bool(tapped)) land.tapped = *is_tapped;
    } else if (list_holds_text(card_types, "CardType_Land")) {
      tracker.lands.emplace(*instance, LandObject{integer_of(controller), integer_of(zone), grp_id,
                                                  as_bool(tapped).value_or(false)});
    }
  }
}

void apply_tapped_annotations(GameStateTracker& tracker, dom::array annotations) {
  for (JsonValue annotation : annotations) {
    if (!list_holds_text(member(annotation, "type"), "AnnotationType_TappedUntappedPermanent")) continue;
    auto details = array_member(annotation, "details");
    if (!details) continue;
    std::optional<JsonValue> tapped_detail;
    for (JsonValue detail : *details) {
      if (text_member(detail, "key") == "tapped") {
        tapped_detail = detail;
        break;
      }
    }
    if (!tapped_detail) continue;
    auto values = array_member(*tapped_detail, "valueInt32");
    if (!values || values->begin() == values->end()) continue;
    auto first_value = as_integer(*values->begin());
    if (!first_value) continue;
    bool tapped = *first_value != 0;
    auto affected = array_member(annotation, "affectedIds");
    if (!affected) continue;
    for (JsonValue id : *affected) {
      auto instance = as_integer(id);
      if (!instance) continue;
      if (auto land = tracker.lands.find(*instance); land != tracker.lands.end()) land->second.tapped = tapped;
    }
  }
}

// A card moving between zones gets a new instance id, and the annotation names the old
// one: a card of the opponent's already counted is the same card under its new id.
void apply_object_id_changes(GameStateTracker& tracker, dom::array annotations) {
  for (JsonValue annotation : annotations) {
    if (!list_holds_text(member(annotation, "type"), "AnnotationType_ObjectIdChanged")) continue;
    auto details = array_member(annotation, "details");
    if (!details) continue;
    std::optional<int64_t> original, renamed;
    for (JsonValue detail : *details) {
      auto key = text_member(detail, "key");
      auto values = array_member(detail, "valueInt32");
      if (!key || !values || values->begin() == values->end()) continue;
      if (*key == "orig_id") original = as_integer(*values->begin());
      else if (*key == "new_id") renamed = as_integer(*values->begin());
    }
    if (original && renamed && tracker.opponent_seen_ids.contains(*original)) {
      tracker.opponent_seen_ids.insert(*renamed);
    }
  }
}

void apply_players(GameStateTracker& tracker, dom::array players) {
  for (JsonValue player : players) {
    auto seat = integer_member(player, "controllerSeatId");
    auto life = integer_member(player, "lifeTotal");
    if (seat && life) tracker.life_totals[*seat] = *life;
  }
}

// Until the seat is known, the hand holding an object whose card is known is the user's.
void seat_from_hands(GameStateTracker& tracker, dom::array zones) {
  for (JsonValue zone : zones) {
    if (text_member(zone, "type") != "ZoneType_Hand") continue;
    auto ids = array_member(zone, "objectInstanceIds");
    if (!ids) continue;
    for (JsonValue id : *ids) {
      auto instance = as_integer(id);
      if (!instance || !tracker.instance_grp_ids.contains(*instance)) continue;
      tracker.my_seat = integer_member(zone, "ownerSeatId");
      return;
    }
  }
}

bool is_opponent_public_zone(std::string_view type) {
  return type == "ZoneType_Exile" || type == "ZoneType_Stack" || type == "ZoneType_Graveyard" ||
         type == "ZoneType_Battlefield";
}

// The battlefield, stack and exile have no owner of their own; the game objects in them
// say whose they are, and the user's own cards there are not the opponent's.
bool owned_by_user(const GameStateTracker& tracker, int64_t instance) {
  auto owner = tracker.instance_owner_seats.find(instance);
  return owner != tracker.instance_owner_seats.end() && owner->second == tracker.my_seat;
}

void apply_zone_contents(GameStateTracker& tracker, JsonValue zone) {
  auto owner = integer_member(zone, "ownerSeatId");
  bool users = owner.has_value() == tracker.my_seat.has_value() && (!owner || *owner == *tracker.my_seat);
  if (!users && !tracker.my_seat) return;  // an owned zone before the seat is known
  auto type = text_member(zone, "type");
  if (!type) return;
  auto ids = array_member(zone, "objectInstanceIds");
  if (users && *type == "ZoneType_Hand") {
    if (!ids) return;
    for (JsonValue id : *ids) {
      auto instance = as_integer(id);
      if (!instance || !tracker.hand_seen.insert(*instance).second) continue;
      if (auto card = tracker.instance_grp_ids.find(*instance); card != tracker.instance_grp_ids.end()) {
        tracker.drawn.push_back(card->second);
      }
    }
  } else if (users && *type == "ZoneType_Library") {
    if (!ids) return;
    uint64_t count = 0;
    for ([[maybe_unused]] JsonValue id : *ids) ++count;
    tracker.library_count = count;
  } else if (!users && is_opponent_public_zone(*type)) {
    if (!ids) return;
    for (JsonValue id : *ids) {
      auto instance = as_integer(id);
      if (!instance || owned_by_user(tracker, *instance) || tracker.non_card_instances.contains(*instance)) continue;
      auto card = tracker.instance_grp_ids.find(*instance);
      if (card == tracker.instance_grp_ids.end()) continue;
      if (tracker.opponent_seen_ids.insert(*instance).second) tracker.opponent_seen.push_back(card->second);
    }
  }
}

void apply_zones(GameStateTracker& tracker, dom::array zones) {
  for (JsonValue zone : zones) {
    auto zone_id = integer_member(zone, "zoneId");
    auto type = text_member(zone, "type");
    if (zone_id && type) tracker.zone_types[*zone_id] = std::string(*type);
  }
  if (!tracker.my_seat) seat_from_hands(tracker, zones);
  for (JsonValue zone : zones) apply_zone_contents(tracker, zone);
}

// One game-state message: every message only adds or replaces what the tracker holds.
void apply_game_state_message(GameStateTracker& tracker, JsonValue message, JsonValue state) {
  tracker.in_game = true;
  if (auto game_info = member(state, "gameInfo")) {
    if (auto format = text_member(*game_info, "superFormat")) tracker.super_format = std::string(*format);
  }
  if (!tracker.my_seat) {
    auto seats = array_member(message, "systemSeatIds");
    if (seats && seats->begin() != seats->end()) tracker.my_seat = as_integer(*seats->begin());
  }
  if (auto objects = array_member(state, "gameObjects")) apply_game_objects(tracker, *objects);
  if (auto annotations = array_member(state, "annotations")) {
    apply_tapped_annotations(tracker, *annotations);
    apply_object_id_changes(tracker, *annotations);
  }
  if (auto players = array_member(state, "players")) apply_players(tracker, *players);
  if (auto zones = array_member(state, "zones")) apply_zones(tracker, *zones);
}

bool apply_game_state_line(GameStateTracker& tracker, JsonValue object) {
  auto event = member(object, "greToClientEvent");
  auto messages = event ? array_member(*event, "greToClientMessages") : std::nullopt;
  if (!messages) return false;
  bool any_state = false;
  for (JsonValue message : *messages) {
    auto state = member(message, "gameStateMessage");
    if (!state) continue;
    any_state = true;
    apply_game_state_message(tracker, message, *state);
  }
  return any_state;
}

void apply_game_start(GameStateTracker& tracker, const ParsedJson* object) {
  tracker.in_game = true;
  if (!object) return;
  if (auto event_id = find_text_recursive(object->root(), "eventId")) tracker.event_id = bounded_log_name(*event_id);
}

}  // namespace

GameStateTracker new_game_state_tracker() { return GameStateTracker{}; }

void reset_game_state_tracker(GameStateTracker& tracker) {
  tracker.my_seat.reset();
  tracker.library_count.reset();
  tracker.deck_name.clear();
  tracker.event_id.clear();
  tracker.super_format.clear();
  tracker.drawn.clear();
  tracker.opponent_seen.clear();
  tracker.deck_counts.clear();
  tracker.instance_grp_ids.clear();
  tracker.instance_owner_seats.clear();
  tracker.hand_seen.clear();
  tracker.opponent_seen_ids.clear();
  tracker.non_card_instances.clear();
  tracker.lands.clear();
  tracker.zone_types.clear();
  tracker.life_totals.clear();
  tracker.in_game = false;
}

bool handle_deck_and_game_line(GameStateTracker& tracker, const LogLine& line) {
  const LineKinds& kinds = line.kinds();
  if (kinds.deck) {
    if (line.object() && apply_deck_line(tracker, line.object()->root())) return true;
  }
  if (kinds.game_state) {
    if (line.object()) return apply_game_state_line(tracker, line.object()->root());
  }
  if (kinds.game_start) {
    apply_game_start(tracker, line.object());
    return true;
  }
  if (kinds.match_end) {
    reset_game_state_tracker(tracker);
    return true;
  }
  return false;
}

bool handle_deck_and_game_line(GameStateTracker& tracker, std::string_view line) {
  return handle_deck_and_game_line(tracker, LogLine(line));
}

GameSnapshot game_state_snapshot(const GameStateTracker& tracker) {
  GameSnapshot snapshot;
  snapshot.my_seat = tracker.my_seat;
  snapshot.library_count = tracker.library_count;
  snapshot.deck_name = tracker.deck_name;
  snapshot.event_id = tracker.event_id;
  snapshot.super_format = tracker.super_format;
  snapshot.deck_counts = tracker.deck_counts;
  snapshot.in_game = tracker.in_game;

  std::unordered_map<uint32_t, uint32_t> seen_in_hand;
  for (int64_t instance : tracker.hand_seen) {
    if (auto card = tracker.instance_grp_ids.find(instance); card != tracker.instance_grp_ids.end()) {
      ++seen_in_hand[card->second];
    }
  }
  for (const auto& [card, count] : tracker.deck_counts) {
    auto seen = seen_in_hand.find(card);
    uint32_t seen_count = seen == seen_in_hand.end() ? 0 : seen->second;
    snapshot.remaining_counts[card] = count > seen_count ? count - seen_count : 0;
  }

  snapshot.drawn.assign(tracker.drawn.rbegin(), tracker.drawn.rend());
  snapshot.opponent_seen.assign(tracker.opponent_seen.rbegin(), tracker.opponent_seen.rend());

  auto users_land_in = [&](const LandObject& land, std::string_view zone_type) {
    if (land.controller_seat != tracker.my_seat || !land.zone_id) return false;
    auto zone = tracker.zone_types.find(*land.zone_id);
    return zone != tracker.zone_types.end() && zone->second == zone_type;
  };
  for (const auto& [instance, land] : tracker.lands) {
    snapshot.land_grp_ids.push_back(land.grp_id);
    if (users_land_in(land, "ZoneType_Battlefield")) snapshot.battlefield_lands.emplace_back(land.grp_id, land.tapped);
    if (users_land_in(land, "ZoneType_Hand")) snapshot.hand_lands.push_back(land.grp_id);
  }
  std::sort(snapshot.land_grp_ids.begin(), snapshot.land_grp_ids.end());
  snapshot.land_grp_ids.erase(std::unique(snapshot.land_grp_ids.begin(), snapshot.land_grp_ids.end()),
                              snapshot.land_grp_ids.end());
  std::sort(snapshot.battlefield_lands.begin(), snapshot.battlefield_lands.end(),
            [](const auto& a, const auto& b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
  std::sort(snapshot.hand_lands.begin(), snapshot.hand_lands.end());

  if (tracker.my_seat) {
    if (auto mine = tracker.life_totals.find(*tracker.my_seat); mine != tracker.life_totals.end()) {
      snapshot.my_life = mine->second;
    }
    // A two-player game has one other seat; with more, the lowest seat id is taken.
    std::optional<int64_t> opponent_seat;
    for (const auto& [seat, life] : tracker.life_totals) {
      if (seat == *tracker.my_seat || (opponent_seat && *opponent_seat < seat)) continue;
      opponent_seat = seat;
      snapshot.opponent_life = life;
    }
  }
  return snapshot;
}

bool is_asset_manifest_line(std::string_view line) { return classify_line(line).asset_manifest; }

bool is_match_end_line(std::string_view line) { return classify_line(line).match_end; }

}  // namespace quor::log

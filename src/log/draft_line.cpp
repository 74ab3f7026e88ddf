#include "log/draft_line.h"

#include "log/log_line.h"
#include "log/log_json.h"
#include "log/line_text.h"
#include "log/white_space.h"

namespace quor::log {

namespace {

std::string text_or_empty(std::optional<JsonValue> value) {
  if (!value) return {};
  auto text = as_text(*value);
  return text ? std::string(*text) : std::string();
}

uint32_t low32_or_zero(std::optional<JsonValue> value) {
  if (!value) return 0;
  return as_low32(*value).value_or(0);
}

// A number the log counts from 1, moved to count from 0 (0 stays 0).
uint32_t from_one_based(std::optional<JsonValue> value) {
  if (!value) return 0;
  auto number = as_unsigned(*value);
  if (!number || *number == 0) return 0;
  return static_cast<uint32_t>(*number - 1);
}

// The card ids of a list value; empty for anything else.
std::vector<uint32_t> card_ids_of_list(std::optional<JsonValue> value) {
  std::vector<uint32_t> ids;
  simdjson::dom::array list;
  if (!value || value->get_array().get(list)) return ids;
  for (JsonValue element : list) {
    if (auto id = card_id_from_value(element)) ids.push_back(*id);
  }
  return ids;
}

// The draft id a line carries ("DraftId", or "draftId" in a pack notice); empty when none.
std::string draft_id_of(JsonValue value) {
  for (std::string_view key : {"DraftId", "draftId"}) {
    if (auto id = find_key_recursive(value, key)) {
      if (auto text = as_text(*id); text && !text->empty()) return std::string(*text);
    }
  }
  return {};
}

// A pack from a "DraftPack" payload (bot drafts write it as text inside "Payload").
std::optional<DraftLogEvent> pack_from_payload(const LogLine& line) {
  const ParsedJson* parsed = line.object();
  if (!parsed) return std::nullopt;
  JsonValue object = parsed->root();

  ParsedJson payload_storage;
  std::optional<JsonValue> payload_pack;  // P's own "DraftPack"
  std::optional<JsonValue> payload;       // P, when its other members count
  bool payload_was_text = false;
  auto payload_member = member(object, "Payload");
  if (payload_member && payload_member->is_string()) {
    auto inner = ParsedJson::parse(*as_text(*payload_member));
    if (!inner) return std::nullopt;
    payload_storage = std::move(*inner);
    payload = payload_storage.root();
    payload_pack = member(*payload, "DraftPack");
    payload_was_text = true;
  } else if (payload_member && payload_member->is_object()) {
    payload = *payload_member;
    payload_pack = member(*payload, "DraftPack");
  } else if (auto own_pack = member(object, "DraftPack")) {
    payload = object;
    payload_pack = own_pack;
  } else {
    // A payload made of the pack found deeper; it has no other members.
    payload_pack = find_key_recursive(object, "DraftPack");
    if (!payload_pack) return std::nullopt;
  }

  DraftLogEvent::Pack pack;
  pack.card_ids = card_ids_of_list(payload_pack);
  if (pack.card_ids.empty()) return std::nullopt;

  std::optional<JsonValue> event_name;
  if (payload_was_text) event_name = member(*payload, "EventName");
  if (!event_name) event_name = find_key_recursive(object, "EventName");
  pack.event_name = text_or_empty(event_name);

  auto number = [&](std::string_view key) -> uint32_t {
    if (payload) {
      if (auto own = low32_member(*payload, key)) return *own;
    }
    return low32_or_zero(find_key_recursive(object, key));
  };
  pack.pack_number = number("PackNumber");
  pack.pick_number = number("PickNumber");
  pack.draft_id = payload ? draft_id_of(*payload) : std::string();
  if (pack.draft_id.empty()) pack.draft_id = draft_id_of(object);
  // The status reply lists every card picked so far (an empty list before the first pick).
  std::optional<JsonValue> picked;
  if (payload) picked = member(*payload, "PickedCards");
  if (!picked) picked = find_key_recursive(object, "PickedCards");
  if (picked && picked->is_array()) pack.picked_cards = card_ids_of_list(picked);
  return DraftLogEvent{std::move(pack)};
}

// A pick sent to a bot draft: "request" holds JSON text with the pick.
std::optional<DraftLogEvent> bot_draft_pick(const LogLine& line) {
  const ParsedJson* parsed = line.object();
  if (!parsed) return std::nullopt;
  auto request_text = text_member(parsed->root(), "request");
  if (!request_text) return std::nullopt;
  auto request = ParsedJson::parse(*request_text);
  if (!request) return std::nullopt;
  JsonValue pick_info = member(request->root(), "PickInfo").value_or(request->root());

  DraftLogEvent::Pick pick;
  pick.card_ids = card_ids_of_list(member(pick_info, "CardIds"));
  if (pick.card_ids.empty()) return std::nullopt;
  pick.event_name = std::string(text_member(pick_info, "EventName").value_or(""));
  pick.pack_number = low32_or_zero(member(pick_info, "PackNumber"));
  pick.pick_number = low32_or_zero(member(pick_info, "PickNumber"));
  pick.draft_id = draft_id_of(request->root());
  return DraftLogEvent{std::move(pick)};
}

// A pick in a draft with other players; pack and pick count from 1 in the log.
std::optional<DraftLogEvent> player_draft_pick(const LogLine& line) {
  const ParsedJson* parsed = line.object();
  if (!parsed) return std::nullopt;
  ParsedJson request_storage;
  JsonValue body = request_payload(parsed->root(), request_storage);

  DraftLogEvent::Pick pick;
  if (auto grp_ids = find_key_recursive(body, "GrpIds")) {
    pick.card_ids = parse_card_id_list(*grp_ids);
  } else if (auto grp_id = find_key_recursive(body, "GrpId")) {
    pick.card_ids = parse_card_id_list(*grp_id);
  }
  if (pick.card_ids.empty()) return std::nullopt;
  pick.event_name = text_or_empty(find_key_recursive(body, "EventName"));
  pick.pack_number = from_one_based(find_key_recursive(body, "Pack"));
  pick.pick_number = from_one_based(find_key_recursive(body, "Pick"));
  pick.draft_id = draft_id_of(body);
  return DraftLogEvent{std::move(pick)};
}

std::optional<DraftLogEvent> event_join(const LogLine& line) {
  const ParsedJson* parsed = line.object();
  if (!parsed) return std::nullopt;
  ParsedJson request_storage;
  JsonValue body = request_payload(parsed->root(), request_storage);
  auto name = find_key_recursive(body, "EventName");
  if (!name) return std::nullopt;
  auto text = as_text(*name);
  if (!text || text->empty()) return std::nullopt;
  return DraftLogEvent{DraftLogEvent::Join{std::string(*text), contains(*text, "Draft")}};
}

// The event name of a pack notice that does not carry one: the draft type's prefix
// and the set code ("TradDraft_ABC"); empty when the parts are missing or unknown.
std::string event_name_from_set_code(JsonValue object) {
  auto set_code = find_key_recursive(object, "SetCode");
  auto code = set_code ? as_text(*set_code) : std::nullopt;
  if (!code || code->empty()) return {};

  std::optional<std::string_view> draft_type;
  for (std::string_view key : {"DraftType", "EventType", "QueueType"}) {
    if (auto found = find_key_recursive(object, key)) {
      if ((draft_type = as_text(*found))) break;
    }
  }
  std::string_view prefix;
  if (!draft_type) {
    prefix = "PremierDraft";
  } else if (contains(*draft_type, "Trad")) {
    prefix = "TradDraft";
  } else if (contains(*draft_type, "Quick")) {
    prefix = "QuickDraft";
  } else if (*draft_type == "Draft" || *draft_type == "Premier" || *draft_type == "CompDraft" ||
             *draft_type == "PremierDraft") {
    prefix = "PremierDraft";
  } else {
    return {};
  }
  std::string name(prefix);
  name += '_';
  name += *code;
  return name;
}

// A pack notice ("Draft.Notify"); pack and pick count from 1 in the log.
std::optional<DraftLogEvent> pack_notification(const LogLine& line) {
  const ParsedJson* parsed = line.object();
  if (!parsed) return std::nullopt;
  JsonValue object = parsed->root();

  DraftLogEvent::Pack pack;
  if (auto cards = find_key_recursive(object, "PackCards")) pack.card_ids = parse_card_id_list(*cards);
  if (pack.card_ids.empty()) return std::nullopt;

  auto event_name = find_key_recursive(object, "EventName");
  auto event_text = event_name ? as_text(*event_name) : std::nullopt;
  if (event_text && contains(*event_text, "_")) {
    pack.event_name = std::string(*event_text);
  } else {
    pack.event_name = event_name_from_set_code(object);
  }
  pack.pack_number = from_one_based(find_key_recursive(object, "SelfPack"));
  pack.pick_number = from_one_based(find_key_recursive(object, "SelfPick"));
  pack.draft_id = draft_id_of(object);
  return DraftLogEvent{std::move(pack)};
}

// "==> <method> ...": any request the client sent.
std::optional<DraftLogEvent> request_line(const LogLine& line) {
  if (!line.kinds().request) return std::nullopt;
  std::string_view rest = skip_white_space(line.text().substr(kRequestLinePrefix.size()));
  if (rest.empty()) return std::nullopt;
  return DraftLogEvent{DraftLogEvent::Request{std::string(rest.substr(0, white_space_position(rest)))}};
}

}  // namespace

std::optional<DraftLogEvent> handle_draft_line(const LogLine& line) {
  const LineKinds& kinds = line.kinds();
  if (kinds.draft_pack) {
    if (auto event = pack_from_payload(line)) return event;
  }
  if (kinds.bot_draft_pick) {
    if (auto event = bot_draft_pick(line)) return event;
  }
  if (kinds.player_draft_pick) {
    if (auto event = player_draft_pick(line)) return event;
  }
  if (kinds.event_join) {
    if (auto event = event_join(line)) return event;
  }
  if (kinds.pack_notice) {
    if (auto event = pack_notification(line)) return event;
  }
  return request_line(line);
}

std::optional<DraftLogEvent> handle_draft_line(std::string_view line) { return handle_draft_line(LogLine(line)); }

std::string_view draft_key(const DraftLogEvent::Pack& pack) {
  return pack.draft_id.empty() ? std::string_view(pack.event_name) : std::string_view(pack.draft_id);
}

std::string_view draft_key(const DraftLogEvent::Pick& pick) {
  return pick.draft_id.empty() ? std::string_view(pick.event_name) : std::string_view(pick.draft_id);
}

}  // namespace quor::log

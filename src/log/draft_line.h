#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quor::log {

class LogLine;

// The meaning of one draft line of the game's log. Pack and pick numbers count from 0.
struct DraftLogEvent {
  // A pack shown to the player ("DraftPack" payloads and "Draft.Notify" lines).
  struct Pack {
    uint32_t pack_number = 0;
    uint32_t pick_number = 0;
    std::string event_name;          // empty when the line does not say
    std::vector<uint32_t> card_ids;  // in log order, duplicates kept; never empty
    std::string draft_id;            // the draft's id; empty when the line does not say
    // The cards the player has picked so far, when the line lists them (a bot draft's
    // status reply does, "PickedCards"); none when it does not.
    std::optional<std::vector<uint32_t>> picked_cards;
    bool operator==(const Pack&) const = default;
  };
  // A pick made: the picked card (two for pick-two drafts).
  struct Pick {
    uint32_t pack_number = 0;
    uint32_t pick_number = 0;
    std::string event_name;
    std::vector<uint32_t> card_ids;  // never empty
    std::string draft_id;            // empty when the line does not say
    bool operator==(const Pick&) const = default;
  };
  // Joining an event; `draft` when its name contains "Draft".
  struct Join {
    std::string event_name;
    bool draft = true;
    bool operator==(const Join&) const = default;
  };
  // Any other request the client sent ("==> <method> ...").
  struct Request {
    std::string method;
    bool operator==(const Request&) const = default;
  };

  std::variant<Pack, Pick, Join, Request> value;
  bool operator==(const DraftLogEvent&) const = default;
};

// One line in, at most one draft event out. Each line stands alone. (The forms that
// take text classify the line first, here and in the other handlers.)
std::optional<DraftLogEvent> handle_draft_line(const LogLine& line);
std::optional<DraftLogEvent> handle_draft_line(std::string_view line);

// What tells the drafts apart: the draft id a pack or pick line carries, else its event
// name (a bot draft's lines carry no id); empty when the line says neither.
std::string_view draft_key(const DraftLogEvent::Pack& pack);
std::string_view draft_key(const DraftLogEvent::Pick& pick);

}  // namespace quor::log

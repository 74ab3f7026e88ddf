#pragma once

// What a line of the game's log is, decided in one place: the markers a line holds
// say which handlers want it, and the line's JSON object is parsed once, when the
// first of them asks, and shared by the rest.

#include <string_view>

namespace quor::log {

// The start of a line that logs a request the client sent ("==> <method> ...").
inline constexpr std::string_view kRequestLinePrefix = "[UnityCrossThreadLogger]==> ";

// The kinds of one line, from the markers it holds; a line can be of several kinds
// (a deck line can also start a game). Every marker counts anywhere in the line.
struct LineKinds {
  bool rank = false;               // "constructedSeasonOrdinal" and "limitedSeasonOrdinal", both quoted
  bool asset_manifest = false;     // the game loading its assets
  bool draft_pack = false;         // "DraftPack"
  bool bot_draft_pick = false;     // "BotDraftDraftPick"
  bool player_draft_pick = false;  // "EventPlayerDraftMakePick" or "Event_PlayerDraftMakePick"
  bool event_join = false;         // "EventJoin" or "Event_Join"
  bool pack_notice = false;        // "Draft.Notify" or a quoted "PackCards"
  bool request = false;            // starts with "[UnityCrossThreadLogger]==> "
  bool draft_completed = false;    // a draft's status "Completed", or "==> DraftCompleteDraft"
  bool match_end = false;          // the match room completed or concluded
  bool game_start = false;         // the match room playing
  bool deck = false;               // a quoted "deckCards", or "CourseDeck" with "MainDeck"
  bool game_state = false;         // "greToClientEvent" with "gameStateMessage"
  bool operator==(const LineKinds&) const = default;
};

// The kinds of a line. Linear in its length: each marker byte is searched for once.
LineKinds classify_line(std::string_view line);

}  // namespace quor::log

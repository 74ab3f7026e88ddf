#pragma once

// What a line of the game's log is, decided in one place: the markers a line holds
// say which handlers want it, and the line's JSON object is parsed once, when the
// first of them asks, and shared by the rest.

#include <memory>
#include <string_view>

namespace quor::log {

class ParsedJson;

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

// One line of the log as the handlers take it: its text without white space at either
// end, its kinds, and its first JSON object parsed on first use. It refers to the
// text it was made from, which must outlive it.
class LogLine {
 public:
  explicit LogLine(std::string_view raw_line);
  ~LogLine();
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;

  std::string_view text() const { return text_; }
  const LineKinds& kinds() const { return kinds_; }

  // The line's first balanced JSON object (see parse_line_object), parsed at the first
  // call; null when the line has none.
  const ParsedJson* object() const;

 private:
  std::string_view text_;
  LineKinds kinds_;
  mutable std::unique_ptr<ParsedJson> object_;
  mutable bool parse_tried_ = false;
};

}  // namespace quor::log

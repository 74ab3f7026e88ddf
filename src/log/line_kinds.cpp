#include "log/line_kinds.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "log/line_text.h"

namespace quor::log {

namespace {

// The texts whose presence gives a line its kinds.
enum Marker : unsigned {
  kConstructedSeason,
  kLimitedSeason,
  kAssetManifest,
  kDraftPack,
  kBotDraftPick,
  kPlayerDraftPick,
  kEventJoin,
  kDraftNotify,
  kPackCards,
  kDraftCompleted,
  kMatchEnd,
  kGameStart,
  kDeckCards,
  kCourseDeck,
  kMainDeck,
  kGreEvent,
  kGameStateMessage,
};

using MarkerSet = uint32_t;
constexpr MarkerSet bit(Marker marker) { return MarkerSet{1} << marker; }

struct MarkerText {
  Marker marker;
  std::string_view text;
};

// A marker and where in it the byte its group searches for first occurs.
struct AnchoredMarker {
  Marker marker = kDraftPack;
  std::string_view text;
  size_t anchor_at = 0;
};

// The markers of `texts`, each holding `anchor` (a marker without it does not compile).
template <size_t N>
consteval std::array<AnchoredMarker, N> anchored(char anchor, const MarkerText (&texts)[N]) {
  std::array<AnchoredMarker, N> markers{};
  for (size_t i = 0; i < N; ++i) {
    size_t at = texts[i].text.find(anchor);
    if (at == std::string_view::npos) throw "a marker lacks its group's byte";
    markers[i] = {texts[i].marker, texts[i].text, at};
  }
  return markers;
}

// Markers grouped by a byte that each of them holds and that is rare in the game's log
// (JSON keys and values are mostly lower case). A line is searched once per group for
// that byte, with the C library's fast byte search, and only where it occurs are the
// group's markers compared: a few byte searches per line instead of one substring
// search per marker.
struct MarkerGroup {
  template <size_t N>
  constexpr MarkerGroup(const std::array<AnchoredMarker, N>& group)  // implicit: a group is its markers
      : anchor(group[0].text[group[0].anchor_at]), markers(group) {
    for (const AnchoredMarker& marker : group) all |= bit(marker.marker);
  }

  char anchor;
  std::span<const AnchoredMarker> markers;
  MarkerSet all = 0;  // every marker of the group
};

constexpr auto kUpperD = anchored('D', {
    {kDraftPack, "DraftPack"},
    {kBotDraftPick, "BotDraftDraftPick"},
    {kPlayerDraftPick, "EventPlayerDraftMakePick"},
    {kPlayerDraftPick, "Event_PlayerDraftMakePick"},
    {kDraftNotify, "Draft.Notify"},
    {kDraftCompleted, R"("DraftStatus":"Completed")"},
    {kDraftCompleted, R"(DraftStatus\":\"Completed\")"},  // inside a JSON text
    {kDraftCompleted, "==> DraftCompleteDraft"},
    {kCourseDeck, R"("CourseDeck")"},
    {kMainDeck, R"("MainDeck")"},
});
constexpr auto kUpperJ = anchored('J', {{kEventJoin, "EventJoin"}, {kEventJoin, "Event_Join"}});
constexpr auto kLowerK = anchored('k', {{kPackCards, R"("PackCards")"}, {kDeckCards, R"("deckCards")"}});
constexpr auto kUpperO = anchored('O', {
    {kConstructedSeason, R"("constructedSeasonOrdinal")"},
    {kLimitedSeason, R"("limitedSeasonOrdinal")"},
});
constexpr auto kLowerF = anchored('f', {
    {kAssetManifest, "Retrieving asset manifest"},
    {kAssetManifest, "AssetBundleProvisioner:GetAvailableManifests"},
    {kAssetManifest, "[Manifest]GET manifest pointer"},
    {kAssetManifest, "Manifest download complete"},
});
constexpr auto kUpperR = anchored('R', {
    {kMatchEnd, "MatchGameRoomStateType_MatchCompleted"},
    {kMatchEnd, "MatchGameRoomStateType_Concluded"},
    {kGameStart, "MatchGameRoomStateType_Playing"},
});
constexpr auto kUpperE = anchored('E', {{kGreEvent, "greToClientEvent"}});
constexpr auto kUpperS = anchored('S', {{kGameStateMessage, "gameStateMessage"}});

constexpr MarkerGroup kMarkerGroups[] = {kUpperD, kUpperJ, kLowerK, kUpperO, kLowerF, kUpperR, kUpperE};
// Searched for only in the lines from the game server: "S" is common in the rest.
constexpr MarkerGroup kGameStateGroup = kUpperS;

// True when `marker` lies in `line` with its anchor byte at `at`.
bool marker_at(std::string_view line, size_t at, const AnchoredMarker& marker) {
  if (at < marker.anchor_at || at - marker.anchor_at + marker.text.size() > line.size()) return false;
  return std::memcmp(line.data() + at - marker.anchor_at, marker.text.data(), marker.text.size()) == 0;
}

// The markers of `group` that `line` holds, besides those already in `found`.
MarkerSet find_group(std::string_view line, const MarkerGroup& group, MarkerSet found) {
  const char* begin = line.data();
  size_t from = 0;
  while ((found & group.all) != group.all && from < line.size()) {
    const void* hit = std::memchr(begin + from, group.anchor, line.size() - from);
    if (!hit) break;
    size_t at = static_cast<size_t>(static_cast<const char*>(hit) - begin);
    for (const AnchoredMarker& marker : group.markers) {
      if (!(found & bit(marker.marker)) && marker_at(line, at, marker)) found |= bit(marker.marker);
    }
    from = at + 1;
  }
  return found;
}

}  // namespace

LineKinds classify_line(std::string_view line) {
  MarkerSet found = 0;
  for (const MarkerGroup& group : kMarkerGroups) found = find_group(line, group, found);
  if (found & bit(kGreEvent)) found = find_group(line, kGameStateGroup, found);
  auto holds = [&](Marker marker) { return (found & bit(marker)) != 0; };

  LineKinds kinds;
  kinds.rank = holds(kConstructedSeason) && holds(kLimitedSeason);
  kinds.asset_manifest = holds(kAssetManifest);
  kinds.draft_pack = holds(kDraftPack);
  kinds.bot_draft_pick = holds(kBotDraftPick);
  kinds.player_draft_pick = holds(kPlayerDraftPick);
  kinds.event_join = holds(kEventJoin);
  kinds.pack_notice = holds(kDraftNotify) || holds(kPackCards);
  kinds.request = line.starts_with(kRequestLinePrefix);
  kinds.draft_completed = holds(kDraftCompleted);
  kinds.match_end = holds(kMatchEnd);
  kinds.game_start = holds(kGameStart);
  kinds.deck = holds(kDeckCards) || (holds(kCourseDeck) && holds(kMainDeck));
  kinds.game_state = holds(kGreEvent) && holds(kGameStateMessage);
  return kinds;
}

}  // namespace quor::log

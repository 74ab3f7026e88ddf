#pragma once

// What the program is following, as the `activity-update` event and the snapshot name it
// for the pages ("idle" when nothing is under way). The log reader, the practice
// simulator and the shell all set it, so the names live here, below all three.

#include <string_view>

namespace quor::records {

inline constexpr std::string_view kActivityIdle = "idle";
inline constexpr std::string_view kActivityDraft = "draft";
inline constexpr std::string_view kActivityDraftSummary = "draft-summary";
inline constexpr std::string_view kActivityDeck = "deck";

}  // namespace quor::records

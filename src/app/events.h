#pragma once
// The events the native side sends to every window, and their payload texts.
#include <functional>
#include <string>
#include <string_view>

#include "app/advisor_api.h"
#include "log/live_deck_view.h"

namespace quor::app {

inline constexpr std::string_view kDraftUpdate = "draft-update";
inline constexpr std::string_view kDraftSummaryUpdate = "draft-summary-update";
inline constexpr std::string_view kDeckUpdate = "deck-update";
inline constexpr std::string_view kHistoryUpdate = "history-update";
inline constexpr std::string_view kActivityUpdate = "activity-update";

// Hands one event to the pages; a failure to send is the sink's to drop.
using EventSink = std::function<void(std::string_view event, std::string_view payload_json)>;

// "idle" for the empty activity, else the activity, as a JSON string.
std::string activity_payload(std::string_view activity);
std::string draft_view_payload(const draft::advisor::DraftView& view);
std::string draft_summary_payload(const draft::advisor::DraftSummary& summary);
std::string deck_view_payload(const log::DeckView& view);

}  // namespace quor::app

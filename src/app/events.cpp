#include "app/events.h"

#include <nlohmann/json.hpp>

#include "records/activity_names.h"

namespace quor::app {

std::string activity_payload(std::string_view activity) {
  return nlohmann::json(activity.empty() ? std::string(records::kActivityIdle) : std::string(activity)).dump();
}

std::string draft_view_payload(const draft::advisor::DraftView& view) {
  std::string out;
  draft::advisor::write_draft_view_json(view, out);
  return out;
}

std::string draft_summary_payload(const draft::advisor::DraftSummary& summary) {
  std::string out;
  draft::advisor::write_draft_summary_json(summary, out);
  return out;
}

std::string deck_view_payload(const log::DeckView& view) {
  std::string out;
  log::write_deck_view(view, out);
  return out;
}

}  // namespace quor::app

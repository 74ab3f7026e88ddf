#include "log/match_history.h"

#include <algorithm>
#include <initializer_list>

#include "log/history_records.h"
#include "log/line_text.h"
#include "util/json_read.h"
#include "util/json_record_write.h"

namespace quor::log {

namespace {

constexpr std::string_view kReasonPrefix = "ResultReason_";

std::string strip_reason_prefix(std::string_view reason) {
  while (reason.starts_with(kReasonPrefix)) reason.remove_prefix(kReasonPrefix.size());
  return std::string(reason);
}

}  // namespace

Result<std::vector<MatchRecord>> read_match_records(std::string_view text) {
  auto records = read_history_records<MatchRecord>(text);
  if (!records) return records;
  // A file written before names from the log were bounded may hold huge ones.
  for (MatchRecord& record : *records) {
    for (std::string* name : {&record.id, &record.player_name, &record.opponent_name, &record.deck_name,
                              &record.event_id, &record.match_kind, &record.queue_kind, &record.reason}) {
      if (name->size() > kMaxLogNameCharacters) *name = bounded_log_name(*name);
    }
  }
  return records;
}

MatchHistory::MatchHistory(MatchHistory&& other) noexcept { *this = std::move(other); }

MatchHistory& MatchHistory::operator=(MatchHistory&& other) noexcept {
  if (this == &other) return *this;
  if (writer) writer->flush();
  if (other.writer) other.writer->flush();
  writer.reset();  // ends before the file it saves changes
  records = std::move(other.records);
  revision = other.revision;
  file = std::move(other.file);
  writer = std::move(other.writer);
  return *this;
}

MatchHistory load_match_history(const std::filesystem::path& data_dir) {
  MatchHistory history;
  history.file = load_history_file(data_dir / "matches.json", history.records, read_match_records);
  return history;
}

std::string write_match_records(std::span<const MatchRecord> records) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const MatchRecord& record : records) list.push_back(util::json::record_text_form(record));
  return util::json::dump_pretty(list);
}

bool record_match_result(MatchHistory& history, MatchResultEvent event, std::string deck_name) {
  if (event.match_id.empty()) return false;
  auto& records = history.records;
  bool known = std::any_of(records.begin(), records.end(),
                           [&](const MatchRecord& record) { return record.id == event.match_id; });
  if (known) return false;

  MatchRecord record;
  record.match_kind = classify_match_kind(event.event_id);
  record.queue_kind = classify_queue_kind(event.event_id);
  record.id = std::move(event.match_id);
  record.completed_at_ms = event.timestamp.value_or(0);
  record.player_name = std::move(event.player_name);
  record.opponent_name = std::move(event.opponent_name);
  record.deck_name = deck_name.empty() ? std::string("Unknown deck") : std::move(deck_name);
  record.event_id = std::move(event.event_id);
  record.won = event.won;
  record.games_won = event.games_won;
  record.games_lost = event.games_lost;
  record.reason = strip_reason_prefix(event.reason);

  records.push_back(std::move(record));
  ++history.revision;
  std::stable_sort(records.begin(), records.end(), [](const MatchRecord& a, const MatchRecord& b) {
    return a.completed_at_ms > b.completed_at_ms;
  });
  if (records.size() > kMaxMatchRecords) records.resize(kMaxMatchRecords);
  if (history.writer) {
    history.writer->save(history.file, [records] { return write_match_records(records); });
  } else {
    (void)save_history_file(history.file, write_match_records(records));
  }
  return true;
}

}  // namespace quor::log

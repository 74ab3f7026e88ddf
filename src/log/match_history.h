#pragma once

// The match history: one record per finished match, newest first, kept in memory and
// in matches.json in the application data folder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "log/history_file.h"
#include "log/match_result.h"
#include "util/result.h"

namespace quor::log {

// One finished match. The fields' order is the key order of every JSON form.
struct MatchRecord {
  std::string id;  // the match id
  uint64_t completed_at_ms = 0;
  std::string player_name;
  std::string opponent_name;
  std::string deck_name;  // "Unknown deck" when the deck was not known
  std::string event_id;
  std::string match_kind;
  std::string queue_kind;  // empty in records from files written before it existed
  bool won = false;
  uint32_t games_won = 0;
  uint32_t games_lost = 0;
  std::string reason;  // without "ResultReason_"
  bool operator==(const MatchRecord&) const = default;
};

inline constexpr size_t kMaxMatchRecords = 5000;

// Moving a history with a writer first waits for the saves that wait (they refer to its
// file where it is), so a history can be moved at any time.
struct MatchHistory {
  MatchHistory() = default;
  MatchHistory(MatchHistory&& other) noexcept;
  MatchHistory& operator=(MatchHistory&& other) noexcept;
  ~MatchHistory() = default;

  // In the file's order after loading; newest first after the first addition.
  std::vector<MatchRecord> records;
  // Counts the additions, so readers can tell whether the records changed since they looked.
  uint64_t revision = 0;
  HistoryFile file;
  // When set, saves go through it, away from the caller; none: each save is written at once.
  std::unique_ptr<HistoryWriter> writer;
};

// Loads `data_dir`/matches.json. A missing, unreadable or invalid file gives an empty
// list; an unreadable or invalid one is moved aside before the first save.
MatchHistory load_match_history(const std::filesystem::path& data_dir);

// The records of a matches.json text: one array of record objects. A key given twice, a
// missing key (other than queue_kind), a value of the wrong kind or out of range makes
// the whole text unreadable; unknown keys are ignored.
Result<std::vector<MatchRecord>> read_match_records(std::string_view text);

// The whole file: the records as a two-space indented array, no final line feed.
std::string write_match_records(std::span<const MatchRecord> records);

// Adds the match unless its id is empty or already recorded; keeps the newest 5,000 and
// saves the file (a failed save is ignored), through the history's writer when it has
// one. True when a record was added.
bool record_match_result(MatchHistory& history, MatchResultEvent event, std::string deck_name);

}  // namespace quor::log

#pragma once

// The rank history: each rank state recorded once, oldest first, kept in memory and in
// ranks.json in the application data folder.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "log/history_file.h"
#include "log/rank_line.h"
#include "util/result.h"

namespace quor::log {

// One recorded rank state. The fields' order is the key order of every JSON form.
struct RankPoint {
  uint64_t captured_at_ms = 0;
  std::string mode;  // "Constructed" or "Limited"
  uint32_t season_ordinal = 0;
  std::string rank_class;  // "class" in files and replies
  uint32_t level = 0;
  uint32_t step = 0;
  uint32_t wins = 0;
  uint32_t losses = 0;
  uint32_t draws = 0;
  bool operator==(const RankPoint&) const = default;
};

inline constexpr size_t kMaxRankPoints = 5000;

// What a writer writes ranks.json from: a copy of the points of its own, brought up to
// date on the writer's thread with the points added since its last write.
struct RankFileCopy;

// Moving a history with a writer first waits for the saves that wait (they refer to its
// file and copy where they are), so a history can be moved at any time.
struct RankHistory {
  RankHistory();
  RankHistory(RankHistory&&) noexcept;
  RankHistory& operator=(RankHistory&&) noexcept;
  ~RankHistory();

  // In the file's order after loading; oldest first after the first addition. Changed
  // only through this file's functions, which keep the fields below in step.
  std::deque<RankPoint> points;
  // The state (everything but the time) of each point, so a repeated one is found at once.
  std::unordered_multiset<std::string> states;
  // Counts the additions, so readers can tell whether the points changed since they looked.
  uint64_t revision = 0;
  HistoryFile file;
  std::unique_ptr<RankFileCopy> file_copy;
  // When set, saves go through it, away from the caller; none: each save is written at once.
  // Last, so that its end (which writes what waits) comes before the file's.
  std::unique_ptr<HistoryWriter> writer;
};

// Loads `data_dir`/ranks.json. A missing, unreadable or invalid file gives an empty
// list; an unreadable or invalid one is moved aside before the first save.
RankHistory load_rank_history(const std::filesystem::path& data_dir);

// The points of a ranks.json text: one array of point objects with all nine members.
// A member given twice, a missing member, a value of the wrong kind or out of range
// makes the whole text unreadable; other members are ignored.
Result<std::vector<RankPoint>> read_rank_points(std::string_view text);

// The whole file: the points as a two-space indented array, no final line feed.
std::string write_rank_points(const std::deque<RankPoint>& points);

// Adds a point for each rank of the update whose state (everything but the time) is not
// recorded yet, keeps the newest 5,000 and saves the file (a failed save is ignored),
// through the history's writer when it has one. With a writer, the caller's cost does not
// grow with the history: the writer's thread keeps its own copy of the points.
// True when a point was added.
bool record_rank_point(RankHistory& history, const RankUpdate& update, uint64_t captured_at_ms);

}  // namespace quor::log

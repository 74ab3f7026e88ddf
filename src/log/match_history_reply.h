#pragma once

// The dashboard's match history: totals, every record, the runs of limited matches and
// the rank history, in one reply.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "log/match_history.h"
#include "log/rank_history.h"

namespace quor::log {

// Consecutive matches of one limited event with one deck.
struct RunSummary {
  std::string event_id;
  std::string queue_kind;
  std::string deck_name;
  uint64_t started_at_ms = 0;
  uint64_t completed_at_ms = 0;
  uint32_t matches = 0;
  uint32_t wins = 0;
  uint32_t losses = 0;
  uint32_t games_won = 0;
  uint32_t games_lost = 0;
  float win_rate = 0.0f;
  bool operator==(const RunSummary&) const = default;
};

struct MatchHistoryReply {
  uint64_t matches = 0;
  uint64_t wins = 0;
  uint64_t losses = 0;
  float win_rate = 0.0f;  // percent, 0 with no records
  std::vector<MatchRecord> records;
  std::vector<RunSummary> runs;  // latest first
  std::vector<RankPoint> ranks;
  bool operator==(const MatchHistoryReply&) const = default;
};

// A match of an event whose id holds "draft" or "sealed" in any letter case.
bool is_limited_match(const MatchRecord& record);

// The records, and the runs, of one reply take at most this much text each: the leading
// ones (the newest, once a match was recorded) that fit. The totals count every record.
// Years of play with ordinary names fit many times over; 5,000 records with the longest
// names made a 61 MB reply.
inline constexpr size_t kMaxHistoryReplyListBytes = 4 * 1024 * 1024;

// Reads the lists as the Engine holds them; changes nothing.
MatchHistoryReply get_match_history(std::span<const MatchRecord> records, const std::deque<RankPoint>& ranks);

// The reply as compact JSON text, keys in declaration order.
std::string write_match_history_reply(const MatchHistoryReply& reply);

// The reply text last built, kept for the histories' revisions it was built from, so that
// a burst of requests for unchanged histories builds it once. It has a lock of its own:
// the reply is built and kept outside the lock that guards the histories.
class HistoryReplyMemo {
 public:
  // The text built for these revisions; none when another (or none) is kept.
  std::shared_ptr<const std::string> find(uint64_t match_revision, uint64_t rank_revision) const;
  void keep(uint64_t match_revision, uint64_t rank_revision, std::shared_ptr<const std::string> text);

 private:
  mutable std::mutex mutex_;
  uint64_t match_revision_ = 0;
  uint64_t rank_revision_ = 0;
  std::shared_ptr<const std::string> text_;
};

}  // namespace quor::log

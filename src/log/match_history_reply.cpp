#include "log/match_history_reply.h"

#include <algorithm>

#include "log/history_records.h"
#include "log/line_text.h"
#include "util/json_record_write.h"
#include "util/unicode.h"

namespace quor::log {

namespace {

constexpr uint64_t kRunGapMs = 86'400'000;

float percent(uint64_t part, uint64_t whole) {
  return static_cast<float>(part) / static_cast<float>(whole) * 100.0f;
}

bool joins_run(const RunSummary& run, const MatchRecord& record) {
  return record.event_id == run.event_id && record.deck_name == run.deck_name &&
         record.completed_at_ms >= run.completed_at_ms && record.completed_at_ms - run.completed_at_ms <= kRunGapMs;
}

RunSummary start_run(const MatchRecord& record) {
  RunSummary run;
  run.event_id = record.event_id;
  run.queue_kind = record.queue_kind.empty() ? classify_queue_kind(record.event_id) : record.queue_kind;
  run.deck_name = record.deck_name;
  run.started_at_ms = record.completed_at_ms;
  run.completed_at_ms = record.completed_at_ms;
  run.matches = 1;
  run.wins = record.won ? 1 : 0;
  run.losses = record.won ? 0 : 1;
  run.games_won = record.games_won;
  run.games_lost = record.games_lost;
  run.win_rate = record.won ? 100.0f : 0.0f;
  return run;
}

void add_to_run(RunSummary& run, const MatchRecord& record) {
  run.completed_at_ms = record.completed_at_ms;
  ++run.matches;
  if (record.won) {
    ++run.wins;
  } else {
    ++run.losses;
  }
  run.games_won += record.games_won;
  run.games_lost += record.games_lost;
  run.win_rate = percent(run.wins, run.matches);
}

std::vector<RunSummary> limited_runs(std::span<const MatchRecord> records) {
  std::vector<const MatchRecord*> limited;
  for (const MatchRecord& record : records) {
    if (is_limited_match(record)) limited.push_back(&record);
  }
  std::stable_sort(limited.begin(), limited.end(), [](const MatchRecord* a, const MatchRecord* b) {
    return a->completed_at_ms < b->completed_at_ms;
  });
  std::vector<RunSummary> runs;
  for (const MatchRecord* record : limited) {
    if (!runs.empty() && joins_run(runs.back(), *record)) {
      add_to_run(runs.back(), *record);
    } else {
      runs.push_back(start_run(*record));
    }
  }
  std::stable_sort(runs.begin(), runs.end(),
                   [](const RunSummary& a, const RunSummary& b) { return a.completed_at_ms > b.completed_at_ms; });
  return runs;
}

}  // namespace

bool is_limited_match(const MatchRecord& record) {
  std::string lower = util::to_lower_unicode(record.event_id);
  return contains(lower, "draft") || contains(lower, "sealed");
}

namespace {

// The most a text can take in the reply: every byte escaped as \u00XX, plus its quotes.
size_t text_bytes(const std::string& text) { return text.size() * 6 + 2; }

constexpr size_t kRecordFrame = 256;  // keys, numbers and punctuation of one record or run

size_t record_bytes(const MatchRecord& record) {
  return kRecordFrame + text_bytes(record.id) + text_bytes(record.player_name) + text_bytes(record.opponent_name) +
         text_bytes(record.deck_name) + text_bytes(record.event_id) + text_bytes(record.match_kind) +
         text_bytes(record.queue_kind) + text_bytes(record.reason);
}

size_t run_bytes(const RunSummary& run) {
  return kRecordFrame + text_bytes(run.event_id) + text_bytes(run.queue_kind) + text_bytes(run.deck_name);
}

// The leading entries of `list` whose text fits in the budget.
template <class Entry, class Size>
size_t fitting_count(std::span<const Entry> list, Size size_of) {
  size_t used = 0;
  size_t count = 0;
  for (const Entry& entry : list) {
    used += size_of(entry);
    if (used > kMaxHistoryReplyListBytes) break;
    ++count;
  }
  return count;
}

}  // namespace

MatchHistoryReply get_match_history(std::span<const MatchRecord> records, const std::deque<RankPoint>& ranks) {
  MatchHistoryReply reply;
  reply.matches = records.size();
  reply.wins = static_cast<uint64_t>(std::count_if(records.begin(), records.end(), [](const MatchRecord& record) {
    return record.won;
  }));
  reply.losses = reply.matches - reply.wins;
  reply.win_rate = reply.matches == 0 ? 0.0f : percent(reply.wins, reply.matches);
  reply.records.assign(records.begin(), records.begin() + fitting_count(records, record_bytes));
  reply.runs = limited_runs(records);
  reply.runs.resize(fitting_count(std::span<const RunSummary>(reply.runs), run_bytes));
  reply.ranks.assign(ranks.begin(), ranks.end());
  return reply;
}

std::string write_match_history_reply(const MatchHistoryReply& reply) {
  return util::json::dump_compact(util::json::record_text_form(reply));
}

std::shared_ptr<const std::string> HistoryReplyMemo::find(uint64_t match_revision, uint64_t rank_revision) const {
  std::lock_guard lock(mutex_);
  if (!text_ || match_revision != match_revision_ || rank_revision != rank_revision_) return nullptr;
  return text_;
}

void HistoryReplyMemo::keep(uint64_t match_revision, uint64_t rank_revision, std::shared_ptr<const std::string> text) {
  std::lock_guard lock(mutex_);
  // A reply built from older histories than the one kept (two requests racing) is not kept.
  if (text_ && (match_revision < match_revision_ || rank_revision < rank_revision_)) return;
  match_revision_ = match_revision;
  rank_revision_ = rank_revision;
  text_ = std::move(text);
}

}  // namespace quor::log

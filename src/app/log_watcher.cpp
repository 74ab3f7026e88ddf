#include "app/log_watcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <variant>
#include <vector>

#include "app/log_change_watch.h"
#include "cards/card_review_facts.h"
#include "log/draft_line.h"
#include "log/line_text.h"
#include "log/match_result.h"
#include "log/previous_log.h"
#include "log/rank_line.h"
#include "log/replay_offset.h"
#include "util/app_paths.h"
#include "util/file_read.h"
#include "util/terminal_text.h"
#include "util/unicode.h"

namespace quor::app {
namespace {

constexpr size_t kReadBufferBytes = 8'192;
// How many of the log's first bytes, and of the bytes before the position, are kept to
// tell a log written again from the one read.
constexpr uint64_t kEdgeBytes = 64;

// Opens the log for reading. Only a regular file is a log: a pipe (whose open would
// wait for a writer for ever), a folder or a device at the path is refused like a
// missing file, and tried again on a later pass. Fills `info` from the open file.
int open_log(const std::filesystem::path& path, struct stat& info) {
  auto file = util::open_regular_file(path, util::Links::follow);
  if (!file) return -1;
  info = file->info();
  return file->release();
}

}  // namespace

bool is_draft_completed_line(std::string_view line) { return log::classify_line(line).draft_completed; }

LogWatcher::LogWatcher(Engine& engine, EventSink emit, LogWatcherOptions options)
    : engine_(engine), emit_(std::move(emit)), options_(std::move(options)) {
  if (!options_.log_path) options_.log_path = [] { return util::player_log_path(); };
  if (!options_.report) {
    options_.report = [](std::string_view line) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
  }
}

LogWatcher::~LogWatcher() {
  if (fd_ >= 0) ::close(fd_);
}

void LogWatcher::run(std::stop_token stop) {
  LogChangeWatch changes(options_.watch_changes);
  std::stop_callback wake_on_stop(stop, [&changes] { changes.wake(); });
  set_wake([&changes] { changes.wake(); });
  while (!stop.stop_requested()) {
    const bool open = poll_once();
    // A watch just made may have missed a change before it: the log is read once more.
    if (changes.follow(path_)) continue;
    const auto interval = !open                ? options_.open_retry_interval
                          : changes.reported() ? options_.reported_poll_interval
                                               : options_.poll_interval;
    (void)changes.wait(interval);
  }
  set_wake({});
}

// Background answers wake the running watcher, so it draws the views again at once.
void LogWatcher::set_wake(std::function<void()> wake) {
  std::lock_guard lock(engine_.mutex);
  engine_.wake_log_watcher = std::move(wake);
}

bool LogWatcher::poll_once() {
  if (fd_ < 0 && !try_open()) return false;
  follow_moved_log();
  read_new_lines();
  if (first_pass_) {
    catch_up();
    first_pass_ = false;
  }
  redraw_after_answers();
  return true;
}

bool LogWatcher::try_open() {
  path_ = options_.log_path();
  if (path_.empty()) {
    set_status("waiting");  // no log found anywhere: the pages say where Quor looked
    return false;
  }
  struct stat info {};
  const int fd = open_log(path_, info);
  if (fd < 0) {
    struct stat at_path {};
    const bool missing = ::stat(path_.c_str(), &at_path) != 0 && (errno == ENOENT || errno == ENOTDIR);
    set_status(missing ? "waiting" : "unreadable");
    return false;
  }
  set_status("open");
  fd_ = fd;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  // Read through the descriptor just checked: the path may name something else by now.
  const log::ReplayStart start = log::log_replay_offset(fd_, static_cast<uint64_t>(info.st_size));
  position_ = start.offset;
  skip_first_line_ = start.skip_first_line;
  if (first_pass_ && start.offset == 0) replay_earlier_draft_lines();
  remember_edges();
  size_checked_ = static_cast<uint64_t>(info.st_size);
  return true;
}

// A log that begins in the middle of a draft (the game restarted during it): the same
// draft's earlier lines, from the log the game moved aside at its start, are replayed
// before the log's own, so the pool holds every pick made.
void LogWatcher::replay_earlier_draft_lines() {
  const std::optional<log::ContinuedDraft> draft = log::draft_continued_in_log(fd_);
  if (!draft) return;
  const std::vector<std::string> lines = log::earlier_draft_lines_in_file(log::previous_log_path(path_), *draft);
  for (const std::string& line : lines) handle_line(line);
}

// A log that got shorter than the position, was emptied and written again, or another
// file now at the path, is read again from its start; its lines are new lines, with
// events.
void LogWatcher::reopen_if_replaced() {
  struct stat at_path {};
  if (::stat(path_.c_str(), &at_path) != 0) return;
  const bool replaced = static_cast<uint64_t>(at_path.st_dev) != device_ || static_cast<uint64_t>(at_path.st_ino) != inode_;
  if (!replaced && !rewritten_in_place(static_cast<uint64_t>(at_path.st_size))) return;
  struct stat info {};
  const int fd = open_log(path_, info);
  if (fd < 0) return;
  read_from_start(fd, info);
}

// Reads `fd` (just opened, `info` its state) from its start instead of the open log.
void LogWatcher::read_from_start(int fd, const struct stat& info) {
  ::close(fd_);
  fd_ = fd;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  position_ = 0;
  partial_line_.clear();
  skip_first_line_ = false;
  passing_over_long_line_ = false;
  head_.clear();
  tail_.clear();
  size_checked_ = 0;
}

// Whether the open log no longer holds what was read from it: it is shorter than the
// position, or (checked only when its size changed) its first bytes or the bytes just
// before the position differ from those read. A log emptied and written past its old
// length between two passes is caught so.
bool LogWatcher::rewritten_in_place(uint64_t size) {
  if (size < position_) return true;
  if (size == size_checked_) return false;
  size_checked_ = size;
  auto differs = [this](const std::string& known, uint64_t offset) {
    if (known.empty()) return false;
    std::string now(known.size(), '\0');
    const ssize_t got = ::pread(fd_, now.data(), now.size(), static_cast<off_t>(offset));
    return got != static_cast<ssize_t>(now.size()) || now != known;
  };
  if (differs(head_, 0) || differs(tail_, position_ - tail_.size())) return true;
  // A log first seen shorter than the head: its head grows with what has been read.
  if (head_.size() < kEdgeBytes && position_ > head_.size()) remember_edges();
  return false;
}

// Takes the log's first bytes and the bytes just before the position from the file.
void LogWatcher::remember_edges() {
  auto read_at = [this](uint64_t offset, uint64_t count) {
    std::string bytes(count, '\0');
    const ssize_t got = ::pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
  };
  head_ = read_at(0, std::min<uint64_t>(kEdgeBytes, position_));
  const uint64_t tail = std::min<uint64_t>(kEdgeBytes, position_);
  tail_ = read_at(position_ - tail, tail);
}

// The bytes up to the position, just passed: their last ones are the new tail.
void LogWatcher::note_consumed(std::string_view bytes) {
  if (bytes.size() >= kEdgeBytes) {
    tail_.assign(bytes.substr(bytes.size() - kEdgeBytes));
    return;
  }
  tail_.append(bytes);
  if (tail_.size() > kEdgeBytes) tail_.erase(0, tail_.size() - kEdgeBytes);
}

// When the lookup names another log that can be read (the game now writes elsewhere), that
// log is followed from its start, as a replaced log is: its lines are new lines, with
// events. Lines of the old log not yet read are left.
void LogWatcher::follow_moved_log() {
  if (first_pass_ || ++passes_since_lookup_ < kLogLookupPasses) return;
  passes_since_lookup_ = 0;
  std::filesystem::path found = options_.log_path();
  if (found.empty() || found == path_) return;
  struct stat info {};
  const int fd = open_log(found, info);
  if (fd < 0) return;
  read_from_start(fd, info);
  path_ = std::move(found);
  set_status("open");
  options_.report("[watcher] the game's log is now " + util::terminal_safe(path_.native()));
}

void LogWatcher::read_new_lines() {
  struct stat at_path {};
  if (::stat(path_.c_str(), &at_path) != 0) return;  // nothing this pass
  // The game moves its log aside at start: what it wrote last to the old one (still
  // open here) came before the new log's lines, so it is read first.
  const bool replaced = static_cast<uint64_t>(at_path.st_dev) != device_ || static_cast<uint64_t>(at_path.st_ino) != inode_;
  struct stat open_log {};
  if (replaced && ::fstat(fd_, &open_log) == 0 && static_cast<uint64_t>(open_log.st_size) >= position_) {
    read_open_log();
  }
  reopen_if_replaced();
  // A log cut back inside the line being gathered: that line is gathered again.
  if (static_cast<uint64_t>(at_path.st_size) < position_ + partial_line_.size()) partial_line_.clear();
  read_open_log();
}

// Reads the open log's complete lines from the position on, within a pass's budget.
void LogWatcher::read_open_log() {
  std::vector<char> buffer(kReadBufferBytes);
  // The line being gathered (from position_ on) carries over from the last pass, so a
  // long line still being written is read once, not again from its start every pass.
  std::string& pending = partial_line_;
  uint64_t offset = position_ + pending.size();
  // The replay reads its whole backlog (its start bounds it); a later pass, a budget.
  const uint64_t stop_after = first_pass_ ? UINT64_MAX : offset + kMaxPassBytes;
  while (offset < stop_after) {
    const ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got <= 0) break;  // the end of the data, or a failed read: the rest waits
    offset += static_cast<uint64_t>(got);
    bytes_read_ += static_cast<uint64_t>(got);
    // Only the bytes just read can hold the next line feed: a long line is searched
    // once, not again with every buffer.
    size_t search_from = pending.size();
    pending.append(buffer.data(), static_cast<size_t>(got));
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', search_from)) != std::string::npos; start = search_from = end + 1) {
      const std::string_view line(pending.data() + start, end + 1 - start);
      if (passing_over_long_line_) {
        passing_over_long_line_ = false;  // the end of a line too long to be the game's
      } else if (skip_first_line_) {
        skip_first_line_ = false;  // the partial line a mid-file start lands in
      } else if (line.size() > kMaxLineBytes + 1) {
        // Its line feed came in the same read that took it over the cap.
        options_.report("[watcher] a log line longer than " + std::to_string(kMaxLineBytes) +
                        " bytes was passed over");
      } else {
        handle_line(line);
      }
      position_ += line.size();
    }
    note_consumed(std::string_view(pending).substr(0, start));
    pending.erase(0, start);
    if (pending.size() > kMaxLineBytes) {
      // No line of the game's comes near this; holding more would only exhaust memory.
      // The bytes are passed over up to the next line feed.
      if (!passing_over_long_line_) {
        options_.report("[watcher] a log line longer than " + std::to_string(kMaxLineBytes) +
                        " bytes was passed over");
      }
      passing_over_long_line_ = true;
      position_ += pending.size();
      note_consumed(pending);
      pending.clear();
    }
  }
  // Bytes after the last line feed are a line still being written: its start stays
  // the position, and a later pass reads on from where this one stopped.
}

void LogWatcher::handle_line(std::string_view raw) {
  std::string repaired;
  std::string_view line = raw;
  if (!util::is_valid_utf8(raw)) {
    repaired = util::encode_utf8(util::decode_utf8(raw));
    line = repaired;
  }
  try {
    const log::LogLine classified(line);
    if (auto time = log::parse_log_timestamp(classified.text(), engine_.services.zone())) last_time_ms_ = *time;
    std::lock_guard lock(engine_.mutex);
    handle_line_locked(classified);
  } catch (const std::exception& error) {
    options_.report(std::string("[watcher] a log line failed and was passed over: ") + error.what());
  } catch (...) {
    options_.report("[watcher] a log line failed and was passed over");
  }
}

void LogWatcher::set_status(std::string_view state) {
  std::lock_guard lock(engine_.mutex);
  engine_.log_status.path = path_;
  engine_.log_status.state = state;
}

void LogWatcher::send(std::string_view event, std::string payload) {
  if (emit_) emit_(event, payload);
}

void LogWatcher::handle_line_locked(const log::LogLine& line) {
  Engine& engine = engine_;
  const bool live = !first_pass_;
  const log::LineKinds& kinds = line.kinds();

  // Rank. A rank line before any timestamp carries the time it is read.
  if (auto update = log::handle_rank_line(line)) {
    int64_t stamp = last_time_ms_;
    if (stamp == 0) {
      stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                  engine.services.current_time().time_since_epoch())
                  .count();
    }
    if (log::record_rank_point(engine.ranks, *update, static_cast<uint64_t>(std::max<int64_t>(stamp, 0))) && live) {
      send(kHistoryUpdate, "null");
    }
  }

  std::optional<log::DraftLogEvent> draft_event = log::handle_draft_line(line);
  if (pending_replay_pack_ && !(draft_event && *draft_event == *pending_replay_pack_)) {
    const bool touches_draft = (draft_event && !std::holds_alternative<log::DraftLogEvent::Request>(draft_event->value)) ||
                               kinds.asset_manifest || kinds.draft_completed || kinds.match_end;
    if (touches_draft) apply_pending_replay_pack();
  }

  // Asset manifest: the game is loading; nothing is under way any more.
  if (kinds.asset_manifest) {
    const bool was_active = !engine.activity.empty();
    log::reset_game_state_tracker(engine.tracker);
    engine.deck.reset();
    engine.draft.reset();
    engine.force_visible = false;
    engine.activity.clear();
    if (live && was_active) send(kActivityUpdate, activity_payload(""));
    return;
  }

  // Draft completed.
  if (kinds.draft_completed) {
    engine.draft.reset();
    cards::CardBackfillContext backfill = engine.card_backfill();
    draft::advisor::AdvisorContext advisor = engine.advisor(backfill);
    engine.draft_summary = draft::advisor::build_draft_summary(advisor);
    if (!engine.draft_summary) {
      if (engine.activity == kActivityDraft) {
        engine.force_visible = false;
        engine.activity.clear();
        if (live) send(kActivityUpdate, activity_payload(""));
      }
    } else {
      engine.activity = kActivityDraftSummary;
      if (live) {
        send(kDraftSummaryUpdate, draft_summary_payload(*engine.draft_summary));
        send(kActivityUpdate, activity_payload(kActivityDraftSummary));
      }
    }
  }

  // Draft event. While replaying, a pack waits for the next line that could read or
  // change the draft: the same pack written again replaces it unbuilt.
  if (draft_event) {
    if (live) {
      apply_draft_event(*draft_event);
    } else if (std::holds_alternative<log::DraftLogEvent::Pack>(draft_event->value)) {
      pending_replay_pack_ = std::move(draft_event);
    } else {
      apply_draft_event(*draft_event);
    }
  }

  // Match result, read before the line reaches the game-state tracker.
  std::optional<log::MatchResultEvent> result;
  std::string deck_name;
  const bool match_end = kinds.match_end;
  if (match_end) {
    const log::GameSnapshot before = log::game_state_snapshot(engine.tracker);
    result = log::handle_match_result_line(line, before.my_seat);
    deck_name = before.deck_name;
  }

  // Deck and game.
  const bool changed = log::handle_deck_and_game_line(engine.tracker, line);
  if (engine.tracker.in_game) {
    if (live && (changed || engine.activity != kActivityDeck || !engine.deck)) {
      auto [became_deck, view] = engine.refresh_deck_view();
      if (became_deck) send(kActivityUpdate, activity_payload(kActivityDeck));
      if (view) send(kDeckUpdate, deck_view_payload(*view));
    }
  } else if (changed && match_end) {
    if (result && log::record_match_result(engine.matches, std::move(*result), deck_name) && live) {
      send(kHistoryUpdate, "null");
    }
    engine.deck.reset();
    if (!engine.activity.empty()) {
      engine.force_visible = false;
      engine.activity.clear();
      if (live) send(kActivityUpdate, activity_payload(""));
    }
  }
}

// Step 6 of a line: the advisor's view of a draft event stored, and sent when live.
void LogWatcher::apply_draft_event(const log::DraftLogEvent& event) {
  Engine& engine = engine_;
  const bool live = !first_pass_;
  cards::CardBackfillContext backfill = engine.card_backfill();
  draft::advisor::AdvisorContext advisor = engine.advisor(backfill);
  std::optional<draft::advisor::DraftView> view = draft::advisor::build_pack_recommendations(advisor, event);
  if (!view && engine.activity == kActivityDraft && !engine.draft) {
    // Another event was joined: the pack on screen is no longer in front of the player.
    shown_pack_.reset();
    engine.activity.clear();
    engine.force_visible = false;
    if (live) send(kActivityUpdate, activity_payload(""));
    return;
  }
  if (view) {
    const auto* pack = std::get_if<log::DraftLogEvent::Pack>(&event.value);
    shown_pack_ = pack != nullptr ? std::optional(*pack) : std::nullopt;
    engine.draft = *view;
    if (live) send(kDraftUpdate, draft_view_payload(*view));
    if (engine.activity != kActivityDraft) {
      engine.activity = kActivityDraft;
      engine.force_visible = false;
      if (live) send(kActivityUpdate, activity_payload(kActivityDraft));
    }
  }
}

// The replayed pack that no later line replaced, built as its own line would have.
void LogWatcher::apply_pending_replay_pack() {
  std::optional<log::DraftLogEvent> pack = std::move(pending_replay_pack_);
  pending_replay_pack_.reset();
  try {
    apply_draft_event(*pack);
  } catch (const std::exception& error) {
    options_.report(std::string("[watcher] a log line failed and was passed over: ") + error.what());
  } catch (...) {
    options_.report("[watcher] a log line failed and was passed over");
  }
}

// The pack on screen, built again: only while its view is the one shown and no pick
// has changed the pool since.
std::optional<draft::advisor::DraftView> LogWatcher::rebuild_shown_pack() {
  Engine& engine = engine_;
  if (!shown_pack_ || engine.activity != kActivityDraft || !engine.draft) return std::nullopt;
  const draft::advisor::DraftView& shown = *engine.draft;
  if (shown.pack_pending || shown.pool_size != engine.pool.size()) return std::nullopt;
  cards::CardBackfillContext backfill = engine.card_backfill();
  draft::advisor::AdvisorContext advisor = engine.advisor(backfill);
  return draft::advisor::build_pack_recommendations(advisor, log::DraftLogEvent{*shown_pack_});
}

// Answers that came after a view was drawn (ratings, card data, review facts) draw it
// again, by the same rule as every change a line makes: sent when it changed.
void LogWatcher::redraw_after_answers() {
  try {
    std::lock_guard lock(engine_.mutex);
    Engine& engine = engine_;
    if (!engine.answers_arrived) return;
    engine.answers_arrived = false;
    if (std::optional<draft::advisor::DraftView> view = rebuild_shown_pack()) {
      std::string payload = draft_view_payload(*view);
      if (payload != draft_view_payload(*engine.draft)) {
        engine.draft = std::move(*view);
        send(kDraftUpdate, std::move(payload));
      }
    }
    if (engine.activity == kActivityDeck && engine.deck) {
      if (std::optional<log::DeckView> view = engine.build_deck_view()) {
        std::string payload = deck_view_payload(*view);
        if (payload != deck_view_payload(*engine.deck)) {
          engine.deck = std::move(*view);
          send(kDeckUpdate, std::move(payload));
        }
      }
    }
  } catch (const std::exception& error) {
    options_.report(std::string("[watcher] drawing the views again after an answer failed: ") + error.what());
  }
}

void LogWatcher::catch_up() {
  try {
    std::lock_guard lock(engine_.mutex);
    Engine& engine = engine_;
    if (pending_replay_pack_) apply_pending_replay_pack();
    const log::GameSnapshot game = log::game_state_snapshot(engine.tracker);
    engine.replaying = false;
    if (game.in_game) {
      engine.activity = kActivityDeck;
      engine.draft.reset();
      engine.deck = engine.build_deck_view();
      if (engine.deck) send(kDeckUpdate, deck_view_payload(*engine.deck));
    } else if (engine.activity == kActivityDraft && engine.draft) {
      draft::advisor::DraftView& view = *engine.draft;
      if (!view.cards.empty()) {
        // While the log was replayed the advisor worked without card review facts;
        // the pack on screen gets them now.
        std::vector<uint32_t> ids;
        for (const auto& card : view.cards) ids.push_back(card.arena_id);
        cards::CardBackfillContext backfill = engine.card_backfill();
        draft::ratings::RatingEngine ratings_context = engine.rating_engine(backfill);
        const RatingMap ratings = draft::ratings::cached_17lands_ratings(ratings_context, view.set, view.format);
        // The ratings and the names the file lacks are asked for in the background, away
        // from the lock; the view is drawn again when they answer.
        const cards::ReviewFactMap facts = cards::load_card_review_facts(engine.review_facts_file());
        cards::backfill_card_review_facts(backfill, engine.review_facts_file(),
                                          cards::review_fact_names_to_fetch(ids, ratings, facts));
        const std::vector<uint32_t> pool = engine.pool;
        std::vector<draft::advisor::PackCard> cards = view.cards;
        draft::advisor::annotate_card_roles(cards, facts);
        std::string note = draft::advisor::apply_synergy_tiebreakers(engine.cards_db, cards, pool, ratings, facts);
        for (auto& card : cards) card.fit_delta = card.score - card.base_score;
        draft::advisor::sort_pack_cards_by_score(cards);
        draft::advisor::PickVerdict verdict = draft::advisor::pick_verdict_text(cards, view.pool_colors);
        view.cards = std::move(cards);
        view.synergy_note = std::move(note);
        view.pick_verdict = std::move(verdict.label);
        view.pick_comparison = std::move(verdict.explanation);
      }
      send(kDraftUpdate, draft_view_payload(view));
    } else if (engine.activity == kActivityDraftSummary && engine.draft_summary) {
      send(kDraftSummaryUpdate, draft_summary_payload(*engine.draft_summary));
    }
    send(kActivityUpdate, activity_payload(engine.activity));
  } catch (const std::exception& error) {
    options_.report(std::string("[watcher] the catch-up after the replay failed: ") + error.what());
  }
}

}  // namespace quor::app

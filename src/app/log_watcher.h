#pragma once
// The log watcher: follows the game's log as the game appends to it and hands every
// new line, under the Engine lock, to the log parsers, the history, the live deck
// view and the draft advisor, sending the pages an event for each change. At start
// it replays the end of the existing log without events, then sends the current
// state once (the catch-up), and from then on reacts to each line as it arrives.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/engine.h"
#include "app/events.h"
#include "log/draft_line.h"
#include "log/log_line.h"

namespace quor::app {

struct LogWatcherOptions {
  std::function<std::filesystem::path()> log_path;                 // none: util::player_log_path
  bool watch_changes = true;  // false: the log is read on the timer alone
  // Without a change reported, a pass comes after this (the log's file system may not
  // report changes, or a watch may have failed), and an attempt to open after the other.
  std::chrono::milliseconds poll_interval{500};
  std::chrono::milliseconds open_retry_interval{2'000};
  // Once changes of the log have been reported, a timed pass only stands guard against
  // one lost; answers from the network wake the watcher themselves.
  std::chrono::milliseconds reported_poll_interval{5'000};
  std::function<void(std::string_view line)> report;               // none: the standard error stream
};

class LogWatcher {
 public:
  // A longer line is passed over (reported once): no line of the game's comes near it.
  static constexpr size_t kMaxLineBytes = 64 * 1024 * 1024;
  // After the replay, a pass reads at most this much; more waits for the next passes,
  // so a log that grows by gigabytes at once (sparse holes) costs each pass alike.
  static constexpr uint64_t kMaxPassBytes = 16 * 1024 * 1024;
  // While a log is open its path is looked up again every this many passes (10 s at the
  // poll interval): a player who starts the game from another launcher has it write
  // another log, which the lookup finds as the newest.
  static constexpr int kLogLookupPasses = 20;

  LogWatcher(Engine& engine, EventSink emit, LogWatcherOptions options = {});
  ~LogWatcher();
  LogWatcher(const LogWatcher&) = delete;
  LogWatcher& operator=(const LogWatcher&) = delete;

  // One step of the loop. While the log is not open, tries to open it and answers
  // false when it still cannot. Otherwise reads what is new and handles it line by
  // line; after the first such pass runs the catch-up. Then the views on screen are
  // drawn again if background answers (ratings, card data) came since the last pass. A
  // last line without its line feed stays unread until the game finishes it. Every
  // kLogLookupPasses passes the path is looked up again (follow_moved_log). Only a regular file is opened as the
  // log: anything else at the path counts as no log yet.
  bool poll_once();
  // poll_once until `stop` is asked: at once when the log (or its folder) changes or
  // background answers arrive, else after the poll interval (the open retry interval
  // while the log cannot be opened, the reported one once changes have been reported).
  void run(std::stop_token stop = {});

  // Where the next line starts (for tests and benchmarks).
  uint64_t position() const { return position_; }
  // Bytes read from the log since the watcher started (for tests and benchmarks).
  uint64_t bytes_read() const { return bytes_read_; }

 private:
  struct OpenLog;
  void set_wake(std::function<void()> wake);
  bool try_open();
  void replay_earlier_draft_lines();
  void reopen_if_replaced();
  void read_from_start(int fd, const struct stat& info);
  bool rewritten_in_place(uint64_t size);
  void remember_edges();
  void note_consumed(std::string_view bytes);
  void follow_moved_log();
  void read_new_lines();
  void read_open_log();
  void handle_line(std::string_view line);
  void handle_line_locked(const log::LogLine& line);
  void apply_draft_event(const log::DraftLogEvent& event);
  void apply_pending_replay_pack();
  void catch_up();
  std::optional<draft::advisor::DraftView> rebuild_shown_pack();
  void redraw_after_answers();
  void send(std::string_view event, std::string payload);
  // What the pages are told of the log: its path and "open", "waiting" or "unreadable".
  void set_status(std::string_view state);

  Engine& engine_;
  EventSink emit_;
  LogWatcherOptions options_;
  std::filesystem::path path_;
  int fd_ = -1;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  uint64_t position_ = 0;
  // The log's first bytes and the last bytes before the position, as read: a log
  // emptied and written again since shows other bytes there, whatever its size.
  std::string head_;
  std::string tail_;
  uint64_t size_checked_ = 0;  // the log's size when they were last compared
  std::string partial_line_;  // read bytes of the unfinished last line, from position_ on
  uint64_t bytes_read_ = 0;
  bool skip_first_line_ = false;
  bool passing_over_long_line_ = false;  // the bytes up to the next line feed are dropped
  bool first_pass_ = true;
  int passes_since_lookup_ = 0;
  int64_t last_time_ms_ = 0;
  // A pack read while replaying whose view is not built yet (see handle_line_locked).
  std::optional<log::DraftLogEvent> pending_replay_pack_;
  // The pack whose view is on screen, drawn again when a background answer comes.
  std::optional<log::DraftLogEvent::Pack> shown_pack_;
};

// The texts of a line that says a draft is complete.
bool is_draft_completed_line(std::string_view line);

}  // namespace quor::app

#pragma once
// Wakes the log watcher as soon as the log may have changed, so that a line is read
// when the game writes it rather than at the next timed pass. It watches the log's
// folder (the log created, replaced, moved away or rotated: the game moves its log
// aside at start and begins a new one) and the log itself (written or cut back, also
// through a link). Where a watch cannot be made (no inotify, a folder not there yet, a
// file system that refuses it) waiting simply lasts its whole time, and the caller's
// timed passes read the log as before; a later `follow` tries again.
#include <chrono>
#include <cstdint>
#include <filesystem>

namespace quor::app {

class LogChangeWatch {
 public:
  // With `enabled` false nothing is watched: `wait` only ends on its time or `wake`.
  explicit LogChangeWatch(bool enabled = true);
  ~LogChangeWatch();
  LogChangeWatch(const LogChangeWatch&) = delete;
  LogChangeWatch& operator=(const LogChangeWatch&) = delete;

  // Watches `log` and its folder: made once, again when the path changes, when the
  // folder's watch was lost, and when another file now stands at the path. True when a
  // watch was made just now: a change just before it was not reported.
  bool follow(const std::filesystem::path& log);
  // Waits until the log may have changed, `wake` is called or `timeout` has passed.
  // True when a change of the log ended the wait.
  bool wait(std::chrono::milliseconds timeout);
  // Ends a wait under way (or the next one) from any thread.
  void wake();
  // Whether changes of the log's folder are reported (the folder's watch is made).
  bool watching() const { return folder_watch_ >= 0; }
  // Whether a change of the log has been reported since the path was last followed:
  // its file system reports changes, so a timed pass only guards against a lost one.
  bool reported() const { return reported_; }

 private:
  bool drain_events();

  int inotify_ = -1;
  int wake_ = -1;  // an eventfd: `wake` from another thread
  std::filesystem::path log_;
  std::filesystem::path name_;
  int folder_watch_ = -1;
  int file_watch_ = -1;
  uint64_t file_device_ = 0;
  uint64_t file_inode_ = 0;
  bool reported_ = false;
};

}  // namespace quor::app

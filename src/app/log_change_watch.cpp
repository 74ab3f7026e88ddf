#include "app/log_change_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace quor::app {
namespace {

// What happens to the log, seen from its folder: written, cut back, created, replaced,
// moved away or removed.
constexpr uint32_t kFolderEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// The same, seen on the log itself (which a link at the path may keep elsewhere).
constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

LogChangeWatch::LogChangeWatch(bool enabled) {
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (enabled) inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

LogChangeWatch::~LogChangeWatch() {
  if (inotify_ >= 0) ::close(inotify_);
  if (wake_ >= 0) ::close(wake_);
}

bool LogChangeWatch::follow(const std::filesystem::path& log) {
  if (inotify_ < 0 || log.empty()) return false;
  bool made = false;
  if (log != log_) {
    // Another path: the old watches go (their events would only wake the loop).
    if (folder_watch_ >= 0) ::inotify_rm_watch(inotify_, folder_watch_);
    if (file_watch_ >= 0) ::inotify_rm_watch(inotify_, file_watch_);
    folder_watch_ = file_watch_ = -1;
    log_ = log;
    name_ = log.filename();
    reported_ = false;
  }
  if (folder_watch_ < 0) {
    const std::filesystem::path folder = log_.has_parent_path() ? log_.parent_path() : std::filesystem::path(".");
    folder_watch_ = ::inotify_add_watch(inotify_, folder.c_str(), kFolderEvents | IN_ONLYDIR);
    made = folder_watch_ >= 0;
  }
  // The file's watch follows the file at the path: a log moved aside (and written no
  // more) is left, the new one watched.
  struct stat info {};
  if (::stat(log_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return made;
  if (file_watch_ >= 0 && static_cast<uint64_t>(info.st_dev) == file_device_ &&
      static_cast<uint64_t>(info.st_ino) == file_inode_) {
    return made;
  }
  if (file_watch_ >= 0) ::inotify_rm_watch(inotify_, file_watch_);
  file_watch_ = ::inotify_add_watch(inotify_, log_.c_str(), kFileEvents);
  file_device_ = static_cast<uint64_t>(info.st_dev);
  file_inode_ = static_cast<uint64_t>(info.st_ino);
  return made || file_watch_ >= 0;
}

bool LogChangeWatch::wait(std::chrono::milliseconds timeout) {
  std::array<pollfd, 2> fds{pollfd{wake_, POLLIN, 0}, pollfd{inotify_, POLLIN, 0}};
  const nfds_t count = inotify_ >= 0 ? 2 : 1;
  const int ready = ::poll(fds.data(), count, static_cast<int>(timeout.count()));
  if (ready <= 0) return false;  // the time is up (or a signal came: the caller reads anyway)
  if (fds[0].revents != 0) {
    uint64_t ignored = 0;
    (void)::read(wake_, &ignored, sizeof ignored);
  }
  const bool changed = fds[1].revents != 0 && drain_events();
  reported_ = reported_ || changed;
  return changed;
}

void LogChangeWatch::wake() {
  const uint64_t one = 1;
  (void)::write(wake_, &one, sizeof one);
}

// Reads every event queued; true when one concerns the log. A watch the kernel dropped
// (its folder or file gone) is made again by the next `follow`.
bool LogChangeWatch::drain_events() {
  alignas(inotify_event) std::array<char, 4096> buffer;
  bool changed = false;
  for (;;) {
    const ssize_t got = ::read(inotify_, buffer.data(), buffer.size());
    if (got <= 0) break;  // EAGAIN: all read
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* name = buffer.data() + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if (event.mask & IN_Q_OVERFLOW) {
        changed = true;  // events were lost: any of them may have been the log's
        continue;
      }
      if (event.mask & IN_IGNORED) {
        if (event.wd == folder_watch_) folder_watch_ = -1;
        if (event.wd == file_watch_) file_watch_ = -1;
      }
      if (event.wd == file_watch_) {
        changed = true;
      } else if (event.wd == folder_watch_) {
        // An event on the folder itself (moved or removed) or on the log by name.
        changed = changed || event.len == 0 || name_ == name;
      }
    }
  }
  return changed;
}

}  // namespace quor::app

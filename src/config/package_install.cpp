#include "config/package_install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "util/damaged_file.h"
#include "util/file_replace.h"

namespace quor::config {
namespace {

constexpr unsigned char kElfClass64 = 2;
constexpr unsigned char kElfLittleEndian = 1;
constexpr unsigned kElfExecutable = 2;
constexpr unsigned kElfSharedObject = 3;  // position-independent executables
constexpr unsigned kMachineX86_64 = 62;

std::string system_error(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

unsigned little_endian_16(std::string_view bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

// Makes a rename inside the folder survive a crash.
void flush_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Held while the program beside it is replaced, put back or its backup removed, so two
// processes never interleave those steps (the backup would not be the program replaced).
// The file is removed while held; a waiter that then gets a removed file tries again.
// Whatever else stands at the name (a link, a pipe, a folder) is set aside, never
// followed or deleted, and the lock is made afresh.
class InstallLock {
 public:
  // Waits for another holder as long as it holds, or at most `wait_limit` when given.
  static Result<InstallLock> take(const std::filesystem::path& executable,
                                  std::optional<std::chrono::milliseconds> wait_limit) {
    std::filesystem::path path = executable;
    path += ".install-lock";
    const auto deadline = std::chrono::steady_clock::now() + wait_limit.value_or(std::chrono::milliseconds(0));
    int set_aside = 0;
    for (;;) {
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
      if (fd < 0 && errno != ELOOP && errno != EISDIR) return fail(system_error("cannot lock", path));
      struct stat held {};
      if (fd < 0 || ::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
        if (fd >= 0) ::close(fd);
        // Two tries at most: a name that comes back at once is being fought over.
        if (++set_aside > 2) return fail(path.string() + " is not a lock file");
        if (auto moved = util::set_damaged_file_aside(path, "not a lock file"); !moved) return fail(moved.error());
        continue;
      }
      InstallLock lock(fd, path);
      if (auto locked = wait_for(fd, wait_limit ? std::optional(deadline) : std::nullopt); !locked) {
        lock.path_.clear();  // another's: not removed
        return fail(locked.error() == kBusy ? "another install holds " + path.string() : system_error("cannot lock", path));
      }
      struct stat named {};
      if (::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
        return lock;
      }
      lock.path_.clear();  // another's now: not removed
    }
  }
  InstallLock(InstallLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  InstallLock& operator=(InstallLock&&) = delete;
  ~InstallLock() {
    if (fd_ < 0) return;
    if (!path_.empty()) ::unlink(path_.c_str());
    ::close(fd_);
  }

 private:
  static constexpr std::string_view kBusy = "busy";

  InstallLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

  // Takes the exclusive lock on `fd`; with a deadline, gives "busy" once it passes.
  static Status wait_for(int fd, std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
      if (::flock(fd, deadline ? LOCK_EX | LOCK_NB : LOCK_EX) == 0) return {};
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || !deadline) return fail(std::string(std::strerror(errno)));
      if (std::chrono::steady_clock::now() >= *deadline) return fail(std::string(kBusy));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  int fd_;
  std::filesystem::path path_;
};

}  // namespace

Status check_linux_package(std::string_view bytes) {
  auto starts = [&](std::string_view prefix) { return bytes.starts_with(prefix); };
  if (starts("PK\x03\x04") || starts("PK\x05\x06") || starts("PK\x07\x08") || starts("00PK\x03\x04") ||
      starts("MZ") || starts("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    return fail("the package is for another platform");
  }
  if (bytes.size() < 64 || !starts("\x7F" "ELF")) return fail("the package is not a program for this system");
  if (static_cast<unsigned char>(bytes[4]) != kElfClass64 || static_cast<unsigned char>(bytes[5]) != kElfLittleEndian) {
    return fail("the package is not a 64-bit little-endian program");
  }
  unsigned type = little_endian_16(bytes, 16);
  if (type != kElfExecutable && type != kElfSharedObject) return fail("the package is not an executable");
  if (little_endian_16(bytes, 18) != kMachineX86_64) return fail("the package is for another processor");
  return {};
}

std::filesystem::path install_backup_path(const std::filesystem::path& executable) {
  std::filesystem::path backup = executable;
  backup += ".previous";
  return backup;
}

Status install_package(std::string_view bytes, const std::filesystem::path& executable) {
  if (auto ok = check_linux_package(bytes); !ok) return ok;
  if (executable.empty() || !executable.is_absolute()) return fail("the program's own path is unknown");
  auto lock = InstallLock::take(executable, std::nullopt);
  if (!lock) return fail(lock.error());

  // The current program stays reachable under the backup name: a second name for
  // the same file, so there is never a moment without a program in place.
  const std::filesystem::path backup = install_backup_path(executable);
  ::unlink(backup.c_str());
  if (::link(executable.c_str(), backup.c_str()) != 0) return fail(system_error("cannot keep a backup of", executable));
  // A new file beside the program, made exclusively, flushed, then renamed over it.
  if (auto replaced = util::replace_file(executable, bytes, 0755); !replaced) {
    ::unlink(backup.c_str());
    return replaced;
  }
  return {};
}

Status restore_install_backup(const std::filesystem::path& executable) {
  auto lock = InstallLock::take(executable, std::nullopt);
  if (!lock) return fail(lock.error());
  const std::filesystem::path backup = install_backup_path(executable);
  if (::rename(backup.c_str(), executable.c_str()) != 0) return fail(system_error("cannot put back", backup));
  flush_folder(executable.parent_path());
  return {};
}

Status remove_install_backup(const std::filesystem::path& executable, std::chrono::milliseconds wait_limit) {
  auto lock = InstallLock::take(executable, wait_limit);
  if (!lock) return fail(lock.error());
  const std::filesystem::path backup = install_backup_path(executable);
  if (::unlink(backup.c_str()) != 0 && errno != ENOENT) return fail(system_error("cannot remove", backup));
  return {};
}

}  // namespace quor::config

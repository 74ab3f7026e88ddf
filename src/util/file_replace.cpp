#include "util/file_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "util/file_replace_internal.h"

namespace quor::util {
namespace {

namespace fs = std::filesystem;

std::string errno_text(const std::string& what, const fs::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

fs::path folder_of(const fs::path& path) {
  fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// ".<name>.tmp-<pid>-<counter>-<16 random hex digits>": unique within this process by
// the counter, and not guessable by anyone who would plant something there first.
fs::path temporary_name(const fs::path& path) {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    random = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix(16, '0');
  for (char& digit : suffix) {
    digit = kHex[random & 0xF];
    random >>= 4;
  }
  std::string name = path.filename().string();
  if (name.empty()) name = "file";
  return folder_of(path) / ("." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter.fetch_add(1)) + "-" + suffix);
}

bool write_all(int fd, std::string_view contents) {
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// Makes a rename in `folder` last across a power loss. Best effort: some file systems
// cannot flush a folder, and the new file is in place either way.
void flush_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Status detail::replace_file_through(const fs::path& path, const fs::path& temporary, std::string_view contents,
                                    unsigned mode, bool* name_taken) {
  // O_EXCL with O_NOFOLLOW: whatever already stands at the name, a dangling link too,
  // fails the call instead of being opened.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
  if (fd < 0) {
    const int error = errno;
    if (name_taken != nullptr) *name_taken = error == EEXIST;
    return fail(errno_text("cannot create a temporary file for", path, error));
  }
  auto abandon = [&](const std::string& what) -> Status {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    return fail(errno_text(what, path, error));
  };
  // The creation mode passed through the umask; the file gets exactly the mode asked for.
  if (::fchmod(fd, mode & 0777) != 0) return abandon("cannot set the mode of");
  if (!write_all(fd, contents)) return abandon("cannot write");
  if (::fsync(fd) != 0) return abandon("cannot flush");
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return abandon("cannot write");
  if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon("cannot replace");
  flush_folder(folder_of(path));
  return {};
}

Status replace_file(const fs::path& path, std::string_view contents, unsigned mode) {
  // A name taken by someone else is skipped for a fresh one, a few times.
  constexpr int kAttempts = 8;
  Status result;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    bool name_taken = false;
    result = detail::replace_file_through(path, temporary_name(path), contents, mode, &name_taken);
    if (result || !name_taken) return result;
  }
  return result;
}

Status create_private_folders(const fs::path& folder) {
  // The missing folders, nearest first; made from the top down.
  std::vector<fs::path> missing;
  for (fs::path current = folder; !current.empty(); current = current.parent_path()) {
    struct stat info {};
    if (::stat(current.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return fail("cannot create folder " + folder.string() + ": " +
                                              current.string() + " is not a folder");
      break;
    }
    if (errno != ENOENT) return fail(errno_text("cannot create folder", folder, errno));
    missing.push_back(current);
    if (current == current.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return fail(errno_text("cannot create folder", *it, errno));
    }
  }
  return {};
}

Status prepare_data_folder(const fs::path& folder) {
  if (auto made = create_private_folders(folder); !made) return made;
  const std::string name = "the data folder " + folder.string();
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return fail(errno_text("cannot use the data folder", folder, errno));
  if (!S_ISDIR(info.st_mode)) return fail(name + " is not a folder");
  if (info.st_uid != ::geteuid()) {
    return fail(name + " belongs to another user; Quor keeps its files only in a folder of your own");
  }
  if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    return fail("cannot make " + name + " private (mode 0700): " + std::strerror(errno));
  }
  return {};
}

}  // namespace quor::util

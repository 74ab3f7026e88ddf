#include "util/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace quor::util {
namespace {

std::unexpected<FileReadError> too_large(std::size_t max_bytes) {
  return std::unexpected(
      FileReadError{FileReadError::Kind::too_large, "file is larger than " + std::to_string(max_bytes) + " bytes"});
}

std::unexpected<FileReadError> refused(std::string reason) {
  return std::unexpected(FileReadError{FileReadError::Kind::other, std::move(reason)});
}

enum class Ownership { any, private_to_user };

std::expected<std::string, FileReadError> read_checked_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                            Links links, Ownership ownership) {
  auto file = open_regular_file(path, links);
  if (!file) return refused(file.error());
  const struct stat& info = file->info();
  if (ownership == Ownership::private_to_user) {
    if (std::string problem = private_file_problem(info.st_uid, info.st_mode); !problem.empty()) {
      return refused(std::move(problem));
    }
  }
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large(max_bytes);

  std::string contents;
  contents.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    // Room past the reported size tells a file that grew meanwhile (or one under /proc,
    // which reports no size at all); one byte past the cap is enough to refuse it.
    if (filled == contents.size()) {
      if (contents.size() > max_bytes) return too_large(max_bytes);
      contents.resize(std::min(max_bytes + 1, std::max<std::size_t>(contents.size() * 2, 4096)));
    }
    const ssize_t count = ::read(file->fd(), contents.data() + filled, contents.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      return refused(std::strerror(errno));
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  if (filled > max_bytes) return too_large(max_bytes);
  contents.resize(filled);
  return contents;
}

}  // namespace

RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), info_(other.info_) {}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

int RegularFile::release() { return std::exchange(fd_, -1); }

Result<RegularFile> open_regular_file(const std::filesystem::path& path, Links links, OpenFor purpose) {
  // errno is set last, once the message is made, so that the caller reads the reason.
  auto refuse = [](int error, std::string message) -> std::unexpected<std::string> {
    errno = error;
    return std::unexpected<std::string>(std::move(message));
  };
  // O_NONBLOCK: opening a pipe must not wait for a writer; it is refused below anyway.
  int flags = O_CLOEXEC | O_NONBLOCK | (purpose == OpenFor::read ? O_RDONLY : O_RDWR | O_CREAT);
  if (links == Links::refuse) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP && links == Links::refuse) return refuse(error, "symbolic links are not followed");
    return refuse(error, std::strerror(error));
  }
  struct stat info {};
  const int error = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : S_ISREG(info.st_mode) ? 0 : EINVAL;
  if (error == 0) return RegularFile(fd, info);
  ::close(fd);
  if (error == EISDIR) return refuse(error, "is a directory");
  if (error == EINVAL) return refuse(error, "not a regular file");
  return refuse(error, std::strerror(error));
}

std::string private_file_problem(uid_t owner, mode_t mode) {
  if (owner != ::geteuid()) return "belongs to another user";
  if ((mode & 077) != 0) return "can be read or changed by other users";
  return {};
}

std::expected<std::string, FileReadError> read_capped_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                           Links links) {
  return read_checked_file(path, max_bytes, links, Ownership::any);
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, Links links) {
  auto text = read_checked_file(path, max_bytes, links, Ownership::any);
  if (!text) return fail(std::move(text.error().reason));
  return std::move(*text);
}

Result<std::string> read_private_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto text = read_checked_file(path, max_bytes, Links::refuse, Ownership::private_to_user);
  if (!text) return fail(std::move(text.error().reason));
  return std::move(*text);
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto text = read_regular_file(path, max_bytes, Links::follow);
  if (!text) return fail("cannot read " + path.string() + ": " + text.error());
  return text;
}

}  // namespace quor::util

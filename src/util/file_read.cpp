#include "util/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quor::util {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::unexpected<std::string> too_large(std::size_t max_bytes) {
  return fail("file is larger than " + std::to_string(max_bytes) + " bytes");
}

enum class Ownership { any, private_to_user };

Result<std::string> read_checked_file(const std::filesystem::path& path, std::size_t max_bytes, Links links,
                                      Ownership ownership) {
  // O_NONBLOCK: opening a pipe must not wait for a writer; it is refused below anyway.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (links == Links::refuse) flags |= O_NOFOLLOW;
  FileDescriptor file(::open(path.c_str(), flags));
  if (file.get() < 0) {
    const int error = errno;
    if (error == ELOOP && links == Links::refuse) return fail("symbolic links are not followed");
    return fail(std::strerror(error));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return fail("is a directory");
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  if (ownership == Ownership::private_to_user) {
    if (std::string problem = private_file_problem(info.st_uid, info.st_mode); !problem.empty()) return fail(problem);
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
    const ssize_t count = ::read(file.get(), contents.data() + filled, contents.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  if (filled > max_bytes) return too_large(max_bytes);
  contents.resize(filled);
  return contents;
}

}  // namespace

std::string private_file_problem(uid_t owner, mode_t mode) {
  if (owner != ::geteuid()) return "belongs to another user";
  if ((mode & 077) != 0) return "can be read or changed by other users";
  return {};
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, Links links) {
  return read_checked_file(path, max_bytes, links, Ownership::any);
}

Result<std::string> read_private_file(const std::filesystem::path& path, std::size_t max_bytes) {
  return read_checked_file(path, max_bytes, Links::refuse, Ownership::private_to_user);
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto text = read_regular_file(path, max_bytes, Links::follow);
  if (!text) return fail("cannot read " + path.string() + ": " + text.error());
  return text;
}

}  // namespace quor::util

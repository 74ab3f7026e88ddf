#include "util/file_replace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quor::util {
namespace {

std::string errno_text(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

Status replace_file(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(errno_text("cannot create", tmp));
  // O_CREAT keeps the mode of a leftover temporary file; enforce the one asked for.
  ::fchmod(fd, mode);

  auto abandon = [&](const std::string& message) -> Status {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(message);
  };
  const char* data = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return abandon(errno_text("cannot write", tmp));
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  if (::fsync(fd) != 0) return abandon(errno_text("cannot flush", tmp));
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return fail(errno_text("cannot close", tmp));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string message = errno_text("cannot replace", path);
    ::unlink(tmp.c_str());
    return fail(message);
  }
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(errno_text("cannot open", path));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fail(errno_text("cannot read", path));
  return buffer.str();
}

}  // namespace quor::util

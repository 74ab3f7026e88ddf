#pragma once

// Reading files defensively: whatever stands at a path (a link, a pipe, a device, a
// folder, a file that grows while it is read) can neither block the caller nor exhaust
// its memory.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "util/result.h"

namespace quor::util {

// Whether a symbolic link at the path is followed. Files of the application's own data
// folder are written by us alone and never links: refuse them there.
enum class Links { follow, refuse };

// What a file is opened for: reading, or reading and writing, made (mode 0600) when missing.
enum class OpenFor { read, read_write_create };

// A regular file opened by open_regular_file(): its descriptor, closed with it, and what
// fstat said of it when it was opened.
class RegularFile {
 public:
  RegularFile(int fd, const struct stat& info) : fd_(fd), info_(info) {}
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&&) = delete;
  RegularFile(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  const struct stat& info() const { return info_; }
  // Hands the descriptor over to the caller, who closes it.
  int release();

 private:
  int fd_;
  struct stat info_;
};

// Opens `path` without waiting (a pipe without a writer does not block), closed on exec,
// and keeps it only when the open descriptor is a regular file, so nothing can be swapped
// in between. The error is the reason alone, with errno set to match: "symbolic links
// are not followed" (ELOOP), "is a directory" (EISDIR), "not a regular file" (EINVAL)
// or the system's text.
Result<RegularFile> open_regular_file(const std::filesystem::path& path, Links links, OpenFor purpose = OpenFor::read);

// The cap of read_file(): far above any file the program reads whole.
inline constexpr std::size_t kMaxReadFileBytes = 256 * 1024 * 1024;

// Reads a regular file of at most `max_bytes` bytes. The file is opened once, without
// waiting (a pipe without a writer does not block), checked on the open descriptor
// and read from it, so nothing can be swapped in between. A pipe, a device or a folder
// is refused, and so is a file that grows past the cap while it is read. The error is
// the reason alone: "symbolic links are not followed", "is a directory", "not a
// regular file", "file is larger than N bytes" or the system's text.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                      Links links = Links::refuse);

// Why read_capped_file() gave no text: the kind for callers that act on it, and the
// reason as read_regular_file() words it.
struct FileReadError {
  enum class Kind { too_large, other };
  Kind kind = Kind::other;
  std::string reason;
};

// read_regular_file() for a caller that treats a file over the cap apart from the others.
std::expected<std::string, FileReadError> read_capped_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                           Links links = Links::refuse);

// Why a file with this owner and mode cannot hold the user's private data: someone
// else may have written it, or may read it. Empty when it belongs to the effective
// user and no one else may read or change it; otherwise "belongs to another user" or
// "can be read or changed by other users".
std::string private_file_problem(uid_t owner, mode_t mode);

// Reads a file of the user's own private data (uploader settings, keys) as
// read_regular_file() does, links refused, and also refuses one that
// private_file_problem() finds fault with, its reason being the error.
Result<std::string> read_private_file(const std::filesystem::path& path, std::size_t max_bytes);

// Reads a whole regular file of at most `max_bytes` bytes, following links. An error
// names the path and the reason.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes = kMaxReadFileBytes);

}  // namespace quor::util

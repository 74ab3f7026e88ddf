#include "log/replay_offset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace quor::log {

namespace {

constexpr uint64_t kWindowBytes = 32ull << 20;
constexpr uint64_t kFallbackTailBytes = 1ull << 20;
constexpr uint64_t kMaxDeckLineDistance = 256ull << 10;
constexpr std::string_view kGameStartMarker = "MatchGameRoomStateType_Playing";
constexpr std::string_view kDeckMarker = "\"deckCards\"";

// A file descriptor closed on every path.
class ReadOnlyFile {
 public:
  // O_NONBLOCK: opening a pipe must not wait for a writer; it is refused below.
  explicit ReadOnlyFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

// Everything from `offset` to the end of the regular file open at `fd` as it is now;
// false on an error or for anything but a regular file.
bool read_from(int fd, uint64_t offset, std::string& out) {
  constexpr size_t kChunk = size_t{1} << 20;
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<uint64_t>(info.st_size) > offset) {
    out.reserve(static_cast<size_t>(static_cast<uint64_t>(info.st_size) - offset) + kChunk);
  }
  uint64_t position = offset;
  for (;;) {
    size_t used = out.size();
    out.resize(used + kChunk);
    ssize_t got = ::pread(fd, out.data() + used, kChunk, static_cast<off_t>(position));
    if (got < 0) {
      if (errno == EINTR) {
        out.resize(used);
        continue;
      }
      return false;
    }
    out.resize(used + static_cast<size_t>(got));
    if (got == 0) return true;
    position += static_cast<uint64_t>(got);
  }
}

ReplayStart fallback(uint64_t size) {
  return ReplayStart{size >= kFallbackTailBytes ? size - kFallbackTailBytes : 0, size > kFallbackTailBytes};
}

// The start of the last occurrence of `needle` that lies wholly inside `text`.
std::string_view::size_type last_occurrence(std::string_view text, std::string_view needle) {
  if (text.size() < needle.size()) return std::string_view::npos;
  std::boyer_moore_horspool_searcher searcher(needle.rbegin(), needle.rend());
  auto found = std::search(text.rbegin(), text.rend(), searcher);
  if (found == text.rend()) return std::string_view::npos;
  return static_cast<size_t>(text.rend() - found) - needle.size();
}

// Just after the last line feed before `pos`, or 0.
size_t line_start(std::string_view text, size_t pos) {
  const void* feed = ::memrchr(text.data(), '\n', pos);
  return feed ? static_cast<size_t>(static_cast<const char*>(feed) - text.data()) + 1 : 0;
}

}  // namespace

ReplayStart log_replay_offset(const std::filesystem::path& log_path, uint64_t size) {
  ReadOnlyFile file(log_path);
  return log_replay_offset(file.fd(), size);
}

ReplayStart log_replay_offset(int log_fd, uint64_t size) {
  uint64_t window_start = size >= kWindowBytes ? size - kWindowBytes : 0;
  std::string window;
  if (!read_from(log_fd, window_start, window)) return fallback(size);
  if (window.size() < kGameStartMarker.size()) return fallback(size);
  std::string_view bytes = window;

  size_t game_start = last_occurrence(bytes, kGameStartMarker);
  if (game_start == std::string_view::npos) return fallback(size);
  size_t game_line = line_start(bytes, game_start);
  if (game_line < kDeckMarker.size()) return ReplayStart{window_start + game_line, false};

  // Only the lines before the game-start line, up to the line feed that ends them.
  size_t deck_marker = last_occurrence(bytes.substr(0, game_line - 1), kDeckMarker);
  if (deck_marker == std::string_view::npos) return ReplayStart{window_start + game_line, false};
  size_t deck_line = line_start(bytes, deck_marker);
  if (game_line - deck_line <= kMaxDeckLineDistance) return ReplayStart{window_start + deck_line, false};
  return ReplayStart{window_start + game_line, false};
}

}  // namespace quor::log

#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quor::util {

// Reads the text lines of a gzip file, decoding as it goes, so the file is never held in
// memory as a whole. Only the first gzip member is read; bytes after it are ignored. Data
// that is not gzip, a damaged or truncated stream and a checksum or length that does not
// match the data are errors, and so is data that unpacks to more than the bound given.
class GzipLineReader {
 public:
  static Result<GzipLineReader> open(const std::filesystem::path& path,
                                     uint64_t max_unpacked_bytes = std::numeric_limits<uint64_t>::max());

  GzipLineReader(GzipLineReader&&) noexcept;
  GzipLineReader& operator=(GzipLineReader&&) noexcept;
  ~GzipLineReader();

  // Puts the next line into `line` without its line feed (and without a carriage return
  // just before it). Gives false at the end of the data; a last line needs no line feed.
  Result<bool> read_line(std::string& line);

  // As above, but holds at most `max_bytes` bytes of a line: a longer line is still read
  // to its end, then `line` is left empty and `overlong` is set, so one huge line never
  // has to fit in memory.
  Result<bool> read_line(std::string& line, size_t max_bytes, bool& overlong);

 private:
  struct Stream;
  explicit GzipLineReader(std::unique_ptr<Stream> stream);
  std::unique_ptr<Stream> stream_;
};

// One gzip member holding `data` (for tools and tests that write gzip files).
Result<std::string> gzip_compress(std::string_view data);

}  // namespace quor::util

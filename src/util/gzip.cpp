#include "util/gzip.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <zlib.h>

namespace quor::util {
namespace {

// zlib's window bits for the gzip wrapper alone (no raw deflate, no zlib wrapper).
constexpr int kGzipWindowBits = 15 + 16;
constexpr size_t kBufferSize = 8 * 1024;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string zlib_message(const z_stream& stream, int code) {
  return stream.msg != nullptr ? stream.msg : zError(code);
}

}  // namespace

struct GzipLineReader::Stream {
  std::unique_ptr<std::FILE, FileCloser> file;
  std::string path;
  z_stream zlib{};
  bool zlib_ready = false;
  bool member_ended = false;
  uint64_t max_unpacked_bytes = 0;
  std::array<unsigned char, kBufferSize> input{};
  std::array<char, kBufferSize> output{};
  size_t output_size = 0;
  size_t output_pos = 0;

  ~Stream() {
    if (zlib_ready) inflateEnd(&zlib);
  }

  // Decodes the next piece of output. Gives false once the member has ended and all of
  // its output was handed out.
  Result<bool> refill() {
    output_pos = 0;
    output_size = 0;
    if (member_ended) return false;
    zlib.next_out = reinterpret_cast<Bytef*>(output.data());
    zlib.avail_out = static_cast<uInt>(output.size());
    while (zlib.avail_out == output.size()) {
      if (zlib.avail_in == 0) {
        size_t read = std::fread(input.data(), 1, input.size(), file.get());
        if (read == 0) {
          if (std::ferror(file.get())) return fail("cannot read " + path + ": " + std::strerror(errno));
          return fail("gzip data in " + path + " ends before the end of its stream");
        }
        zlib.next_in = input.data();
        zlib.avail_in = static_cast<uInt>(read);
      }
      int code = inflate(&zlib, Z_NO_FLUSH);
      if (code == Z_STREAM_END) {
        member_ended = true;
        break;
      }
      // Z_BUF_ERROR only means "no progress": more input is read on the next pass.
      if (code == Z_BUF_ERROR && zlib.avail_in == 0) continue;
      if (code != Z_OK) return fail("damaged gzip data in " + path + ": " + zlib_message(zlib, code));
    }
    output_size = output.size() - zlib.avail_out;
    if (zlib.total_out > max_unpacked_bytes) {
      return fail("gzip data in " + path + " unpacks to more than " + std::to_string(max_unpacked_bytes) + " bytes");
    }
    return output_size > 0 || !member_ended;
  }
};

GzipLineReader::GzipLineReader(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
GzipLineReader::GzipLineReader(GzipLineReader&&) noexcept = default;
GzipLineReader& GzipLineReader::operator=(GzipLineReader&&) noexcept = default;
GzipLineReader::~GzipLineReader() = default;

Result<GzipLineReader> GzipLineReader::open(const std::filesystem::path& path, uint64_t max_unpacked_bytes) {
  auto stream = std::make_unique<Stream>();
  stream->path = path.string();
  stream->max_unpacked_bytes = max_unpacked_bytes;
  stream->file.reset(std::fopen(path.c_str(), "rb"));
  if (!stream->file) return fail("cannot open " + stream->path + ": " + std::strerror(errno));
  int code = inflateInit2(&stream->zlib, kGzipWindowBits);
  if (code != Z_OK) return fail("cannot start gzip decoder: " + zlib_message(stream->zlib, code));
  stream->zlib_ready = true;
  return GzipLineReader(std::move(stream));
}

Result<bool> GzipLineReader::read_line(std::string& line) {
  bool overlong = false;
  return read_line(line, std::string::npos, overlong);
}

Result<bool> GzipLineReader::read_line(std::string& line, size_t max_bytes, bool& overlong) {
  line.clear();
  overlong = false;
  bool got_any = false;
  Stream& s = *stream_;
  // One byte beyond the limit is kept for a carriage return that the line feed removes.
  const size_t keep = max_bytes == std::string::npos ? max_bytes : max_bytes + 1;
  auto append = [&](const char* data, size_t size) {
    if (overlong) return;
    if (size > keep - line.size()) {
      overlong = true;
      std::string().swap(line);  // give the memory back at once
      return;
    }
    line.append(data, size);
  };
  auto finish = [&] {
    if (line.size() > max_bytes) {
      overlong = true;
      line.clear();
    }
  };
  while (true) {
    if (s.output_pos == s.output_size) {
      auto more = s.refill();
      if (!more) return fail(more.error());
      if (!*more) {
        finish();
        return got_any;
      }
      continue;
    }
    const char* begin = s.output.data() + s.output_pos;
    size_t available = s.output_size - s.output_pos;
    const void* newline = std::memchr(begin, '\n', available);
    got_any = true;
    if (newline == nullptr) {
      append(begin, available);
      s.output_pos = s.output_size;
      continue;
    }
    size_t length = static_cast<const char*>(newline) - begin;
    append(begin, length);
    s.output_pos += length + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    finish();
    return true;
  }
}

Result<std::string> gzip_compress(std::string_view data) {
  if (data.size() > std::numeric_limits<uInt>::max()) return fail("gzip input too large");
  z_stream zlib{};
  int code = deflateInit2(&zlib, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY);
  if (code != Z_OK) return fail("cannot start gzip encoder: " + zlib_message(zlib, code));
  std::string out(deflateBound(&zlib, static_cast<uLong>(data.size())), '\0');
  zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zlib.avail_in = static_cast<uInt>(data.size());
  zlib.next_out = reinterpret_cast<Bytef*>(out.data());
  zlib.avail_out = static_cast<uInt>(out.size());
  code = deflate(&zlib, Z_FINISH);
  std::string message = code == Z_STREAM_END ? "" : zlib_message(zlib, code);
  out.resize(zlib.total_out);
  deflateEnd(&zlib);
  if (code != Z_STREAM_END) return fail("cannot compress gzip data: " + message);
  return out;
}

}  // namespace quor::util

#include "util/gzip.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_dir.h"

namespace quor::util {
namespace {

std::string gzip(std::string_view text) {
  auto packed = gzip_compress(text);
  if (!packed) throw std::runtime_error(packed.error());
  return *packed;
}

// Every line of the file, or the error that ended the reading.
Result<std::vector<std::string>> read_lines(const std::filesystem::path& file) {
  auto reader = GzipLineReader::open(file);
  if (!reader) return fail(reader.error());
  std::vector<std::string> lines;
  std::string line;
  while (true) {
    auto more = reader->read_line(line);
    if (!more) return fail(more.error());
    if (!*more) return lines;
    lines.push_back(line);
  }
}

TEST(GzipLineReader, SplitsLinesAtLineFeeds) {
  std::string long_line(20000, 'x');  // longer than the decoder's buffers
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"crlf\r\nlf\n", {"crlf", "lf"}},
      {"\n\n \nend", {"", "", " ", "end"}},
      {"lone\rreturn\r", {"lone\rreturn\r"}},
      {long_line + "\r\nshort", {long_line, "short"}},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    auto file = dir.write("lines.gz", gzip(c.text));
    auto lines = read_lines(file);
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(*lines, c.lines) << c.text.substr(0, 40);
  }
}

TEST(GzipLineReader, ReadsOnlyTheFirstMember) {
  testing::TempDir dir;
  auto file = dir.write("two.gz", gzip("first\n") + gzip("second\n"));
  auto lines = read_lines(file);
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_EQ(*lines, std::vector<std::string>{"first"});
}

TEST(GzipLineReader, RejectsDamagedInput) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i * 7919) + "\n";
  const std::string good = gzip(text);
  std::string bad_checksum = good;
  bad_checksum[good.size() - 8] ^= 0x01;  // the CRC-32 of the trailer
  std::string bad_length = good;
  bad_length[good.size() - 1] ^= 0x01;  // the size of the trailer
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"plain text", "{\"arena_id\": 1}\n"},
      {"header only", good.substr(0, 10)},
      {"cut in the compressed data", good.substr(0, good.size() / 2)},
      {"cut in the trailer", good.substr(0, good.size() - 3)},
      {"wrong checksum", bad_checksum},
      {"wrong length", bad_length},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    auto lines = read_lines(dir.write("bad.gz", c.bytes));
    EXPECT_FALSE(lines) << c.what;
  }
}

TEST(GzipLineReader, MissingFileIsAnError) {
  testing::TempDir dir;
  auto reader = GzipLineReader::open(dir / "absent.gz");
  ASSERT_FALSE(reader);
  EXPECT_NE(reader.error().find("absent.gz"), std::string::npos);
}

}  // namespace
}  // namespace quor::util

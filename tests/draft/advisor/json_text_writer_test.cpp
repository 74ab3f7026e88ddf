#include "draft/advisor/json_text_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json_write.h"

namespace quor::draft::advisor::detail {
namespace {

std::string written_string(std::string_view text) {
  std::string out;
  JsonTextWriter(out).string(text);
  return out;
}

template <class Number>
std::string written_number(Number value) {
  std::string out;
  JsonTextWriter(out).number(value);
  return out;
}

// The writer writes strings and numbers itself; each must read byte for byte as the JSON
// library's own compact form of the same value, which the views were written with before.
TEST(JsonTextWriter, StringsAreWrittenAsTheJsonLibraryWritesThem) {
  std::vector<std::string> texts = {
      "",
      "Pack 1 Pick 1",
      "quote \" and reverse solidus \\ and solidus /",
      "line\nfeed, tab\t, return\r, back\b, form\f",
      std::string("nul \0 inside", 12),
      "\x7f delete is not escaped",
      "Lim-D\xC3\xBBl \xE2\x80\x94 em dash, \xF0\x9F\x83\x8F four bytes",
      "\xE2\x80\xAE right-to-left override",
      // Not UTF-8: a stray continuation byte, a truncated sequence, an overlong form, a
      // surrogate, a value above U+10FFFF, a lone lead byte at the end.
      "stray \x80 byte",
      "cut \xE2\x80 short",
      "overlong \xC0\xAF slash",
      "surrogate \xED\xA0\x80 half",
      "beyond \xF4\x90\x80\x80 the top",
      "lead at the end \xC3",
  };
  for (int byte = 0; byte < 0x20; ++byte) texts.push_back(std::string(1, static_cast<char>(byte)) + "x");
  for (const std::string& text : texts) {
    EXPECT_EQ(written_string(text), util::json::dump_compact(nlohmann::json(text))) << text;
  }
}

TEST(JsonTextWriter, NumbersAreWrittenAsTheJsonLibraryWritesThem) {
  std::vector<double> doubles = {0.0,    -0.0,   1.0,     -1.0,    0.1,        1.0 / 3.0, 52.5,      1e15,
                                 1e16,   1e17,   1e21,    1e-4,    1e-5,       1e-7,      123456.75, 5e-324,
                                 1e308,  -2.5e-8, 33.333333333333336, std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
  std::mt19937_64 random(52);
  std::uniform_real_distribution<double> score(-60.0, 60.0);
  for (int i = 0; i < 2000; ++i) doubles.push_back(score(random));
  for (int i = 0; i < 2000; ++i) {
    doubles.push_back(std::bit_cast<double>(random()));  // every exponent, NaNs included
  }
  for (double value : doubles) {
    EXPECT_EQ(written_number(value), util::json::dump_compact(util::json::value_number(value))) << value;
  }

  std::vector<float> floats = {0.0f, -0.0f, 1.0f, 0.1f, 33.333336f, 1e-8f, 3.4e38f,
                               std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()};
  for (int i = 0; i < 2000; ++i) floats.push_back(static_cast<float>(score(random)));
  for (int i = 0; i < 2000; ++i) floats.push_back(std::bit_cast<float>(static_cast<uint32_t>(random())));
  for (float value : floats) {
    EXPECT_EQ(written_number(value), util::json::dump_compact(util::json::text_number(value))) << value;
  }
}

}  // namespace
}  // namespace quor::draft::advisor::detail

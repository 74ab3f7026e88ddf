#pragma once

// Real logs under tests/data/log, read whole and split into lines.

#include <zlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quor::log::testing {

inline std::string test_data_path(std::string_view name) {
  return std::string(QUOR_TEST_DATA_DIR) + "/log/" + std::string(name);
}

inline std::string read_test_file(std::string_view name) {
  std::ifstream in(test_data_path(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot open test data " + std::string(name));
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

inline std::string read_gzip_test_file(std::string_view name) {
  gzFile file = gzopen(test_data_path(name).c_str(), "rb");
  if (!file) throw std::runtime_error("cannot open test data " + std::string(name));
  std::string contents;
  char buffer[1 << 16];
  int got = 0;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0) contents.append(buffer, static_cast<size_t>(got));
  gzclose(file);
  if (got < 0) throw std::runtime_error("cannot inflate test data " + std::string(name));
  return contents;
}

// The lines of `text` without their line feeds (views into `text`).
inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace quor::log::testing

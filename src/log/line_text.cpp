#include "log/line_text.h"

#include <array>
#include <cstring>

#include "log/white_space.h"
#include "util/unicode.h"

namespace quor::log {

namespace {

constexpr std::string_view kLoggerPrefix = "[UnityCrossThreadLogger]";

// Byte classes for cutting a JSON object out of a line.
enum ByteClass : uint8_t { kPlain = 0, kQuote, kOpen, kClose, kBackslash };

constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> table{};
  table[static_cast<unsigned char>('"')] = kQuote;
  table[static_cast<unsigned char>('{')] = kOpen;
  table[static_cast<unsigned char>('}')] = kClose;
  table[static_cast<unsigned char>('\\')] = kBackslash;
  return table;
}();

uint8_t byte_class(char c) { return kByteClass[static_cast<unsigned char>(c)]; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads 1 to `max_digits` decimal digits at `pos`.
std::optional<unsigned> read_number(std::string_view text, size_t& pos, size_t max_digits) {
  size_t start = pos;
  unsigned value = 0;
  while (pos < text.size() && pos - start < max_digits && is_digit(text[pos])) {
    value = value * 10 + static_cast<unsigned>(text[pos] - '0');
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return value;
}

bool read_literal(std::string_view text, size_t& pos, char expected) {
  if (pos >= text.size() || text[pos] != expected) return false;
  ++pos;
  return true;
}

// "AM" or "PM" in any letter case; true for PM.
std::optional<bool> read_meridiem(std::string_view text, size_t& pos) {
  if (pos + 2 > text.size()) return std::nullopt;
  char first = static_cast<char>(text[pos] | 0x20);
  char second = static_cast<char>(text[pos + 1] | 0x20);
  if (second != 'm' || (first != 'a' && first != 'p')) return std::nullopt;
  pos += 2;
  return first == 'p';
}

// "%m/%d/%Y %I:%M:%S %p", the whole text.
std::optional<util::LocalDateTime> parse_month_day_year_time(std::string_view text) {
  size_t pos = 0;
  auto month = read_number(text, pos, 2);
  if (!month || !read_literal(text, pos, '/')) return std::nullopt;
  auto day = read_number(text, pos, 2);
  if (!day || !read_literal(text, pos, '/')) return std::nullopt;
  auto year = read_number(text, pos, 4);
  if (!year || !read_literal(text, pos, ' ')) return std::nullopt;
  auto hour = read_number(text, pos, 2);
  if (!hour || !read_literal(text, pos, ':')) return std::nullopt;
  auto minute = read_number(text, pos, 2);
  if (!minute || !read_literal(text, pos, ':')) return std::nullopt;
  auto second = read_number(text, pos, 2);
  if (!second || !read_literal(text, pos, ' ')) return std::nullopt;
  auto pm = read_meridiem(text, pos);
  if (!pm || pos != text.size()) return std::nullopt;
  if (*hour < 1 || *hour > 12 || *minute > 59 || *second > 59) return std::nullopt;

  util::LocalDateTime local;
  local.date.year = static_cast<int>(*year);
  local.date.month = *month;
  local.date.day = *day;
  local.hour = (*hour % 12) + (*pm ? 12 : 0);
  local.minute = *minute;
  local.second = *second;
  return local;
}

}  // namespace

std::string_view trim_log_line(std::string_view line) { return trim_white_space(line); }

bool contains(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  return ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

std::optional<std::string_view> extract_json_object(std::string_view line) {
  size_t start = line.find('{');
  if (start == std::string_view::npos) return std::nullopt;
  size_t depth = 0;
  bool in_text = false;
  for (size_t i = start; i < line.size(); ++i) {
    uint8_t cls = byte_class(line[i]);
    if (cls == kPlain) continue;
    if (in_text) {
      if (cls == kBackslash) {
        ++i;  // the escaped character, whatever it is
      } else if (cls == kQuote) {
        in_text = false;
      }
      continue;
    }
    switch (cls) {
      case kQuote:
        in_text = true;
        break;
      case kOpen:
        ++depth;
        break;
      case kClose:
        if (depth == 1) return line.substr(start, i - start + 1);
        --depth;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

std::optional<uint32_t> parse_card_id_text(std::string_view text) {
  text = trim_white_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::optional<int64_t> parse_log_timestamp(std::string_view line, const util::TimeZone& zone) {
  line = trim_log_line(line);
  if (!line.starts_with(kLoggerPrefix)) return std::nullopt;
  auto local = parse_month_day_year_time(line.substr(kLoggerPrefix.size()));
  if (!local) return std::nullopt;
  return util::local_to_unix_ms(*local, zone);
}

std::string bounded_log_name(std::string_view text) {
  return std::string(util::cut_to_characters(text, kMaxLogNameCharacters));
}

}  // namespace quor::log

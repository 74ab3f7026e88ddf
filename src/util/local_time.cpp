#include "util/local_time.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace quor::util {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

bool is_real_date(const CalendarDate& date) {
  using namespace std::chrono;
  return year_month_day{year{date.year}, month{date.month}, day{date.day}}.ok();
}

std::int64_t days_from_civil(const CalendarDate& date) {
  using namespace std::chrono;
  return sys_days{year{date.year} / month{date.month} / day{date.day}}.time_since_epoch().count();
}

CalendarDate civil_from_days(std::int64_t days_since_epoch) {
  using namespace std::chrono;
  year_month_day ymd{sys_days{days{days_since_epoch}}};
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())};
}

// The zone of the C library: glibc reads TZ (or /etc/localtime) once, at first use.
class SystemTimeZone final : public TimeZone {
 public:
  std::int64_t utc_offset_seconds(std::int64_t unix_seconds) const override {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return 0;
    return local.tm_gmtoff;
  }
};

class UtcTimeZone final : public TimeZone {
 public:
  std::int64_t utc_offset_seconds(std::int64_t) const override { return 0; }
};

class IcuTimeZone final : public TimeZone {
 public:
  explicit IcuTimeZone(icu::TimeZone* zone) : zone_(zone) {}

  std::int64_t utc_offset_seconds(std::int64_t unix_seconds) const override {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    {
      // ICU documents its zones as safe for concurrent reading only in part; one
      // lock keeps it simple, the calls are rare.
      std::lock_guard lock(mutex_);
      zone_->getOffset(static_cast<UDate>(unix_seconds) * 1000.0, false, raw, dst, status);
    }
    if (U_FAILURE(status)) return 0;
    return (static_cast<std::int64_t>(raw) + dst) / 1000;
  }

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<icu::TimeZone> zone_;
};

// Reads exactly `width` ASCII digits at `pos`, advancing it.
std::optional<unsigned> read_digits(std::string_view text, size_t& pos, size_t width) {
  if (text.size() - pos < width) return std::nullopt;
  unsigned value = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  pos += width;
  return value;
}

bool read_char(std::string_view text, size_t& pos, char expected) {
  if (pos >= text.size() || text[pos] != expected) return false;
  ++pos;
  return true;
}

// "YYYY-MM-DD" at `pos`.
std::optional<CalendarDate> read_date(std::string_view text, size_t& pos) {
  auto year = read_digits(text, pos, 4);
  if (!year || !read_char(text, pos, '-')) return std::nullopt;
  auto month = read_digits(text, pos, 2);
  if (!month || !read_char(text, pos, '-')) return std::nullopt;
  auto day = read_digits(text, pos, 2);
  if (!day) return std::nullopt;
  CalendarDate date{static_cast<int>(*year), *month, *day};
  if (!is_real_date(date)) return std::nullopt;
  return date;
}

}  // namespace

const TimeZone& system_time_zone() {
  static const SystemTimeZone zone;
  return zone;
}

Result<std::unique_ptr<TimeZone>> named_time_zone(std::string_view name) {
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size()))));
  // ICU answers an unknown name with the "Etc/Unknown" zone rather than an error.
  if (!zone || *zone == icu::TimeZone::getUnknown()) {
    return fail("unknown time zone: " + std::string(name));
  }
  return std::make_unique<IcuTimeZone>(zone.release());
}

std::optional<std::int64_t> local_to_unix_ms(const LocalDateTime& local, const TimeZone& zone) {
  if (!is_real_date(local.date) || local.hour > 23 || local.minute > 59 || local.second > 59 ||
      local.millisecond > 999) {
    return std::nullopt;
  }
  // The wall-clock reading counted as if it were UTC.
  const std::int64_t wall =
      days_from_civil(local.date) * kSecondsPerDay + local.hour * 3600 + local.minute * 60 + local.second;
  // Offsets stay within a day of UTC, so the instant lies within a day of `wall`; the
  // offsets in force a day before and a day after give every candidate. A candidate
  // counts when the zone really shows `wall` at that instant.
  const std::int64_t candidates[2] = {wall - zone.utc_offset_seconds(wall - kSecondsPerDay),
                                      wall - zone.utc_offset_seconds(wall + kSecondsPerDay)};
  std::optional<std::int64_t> found;
  for (std::int64_t instant : candidates) {
    if (instant + zone.utc_offset_seconds(instant) != wall) continue;
    if (found && *found != instant) return std::nullopt;  // shown twice: ambiguous
    found = instant;
  }
  if (!found) return std::nullopt;  // never shown: skipped
  return *found * 1000 + local.millisecond;
}

LocalDateTime unix_ms_to_local(std::int64_t unix_ms, const TimeZone& zone) {
  const std::int64_t seconds = floor_div(unix_ms, 1000);
  const std::int64_t wall = seconds + zone.utc_offset_seconds(seconds);
  const std::int64_t days = floor_div(wall, kSecondsPerDay);
  const std::int64_t second_of_day = wall - days * kSecondsPerDay;
  LocalDateTime local;
  local.date = civil_from_days(days);
  local.hour = static_cast<unsigned>(second_of_day / 3600);
  local.minute = static_cast<unsigned>(second_of_day / 60 % 60);
  local.second = static_cast<unsigned>(second_of_day % 60);
  local.millisecond = static_cast<unsigned>(unix_ms - seconds * 1000);
  return local;
}

std::string format_calendar_date(const CalendarDate& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", date.year, date.month, date.day);
  return buffer;
}

std::optional<CalendarDate> parse_calendar_date(std::string_view text) {
  size_t pos = 0;
  auto date = read_date(text, pos);
  if (!date || pos != text.size()) return std::nullopt;
  return date;
}

std::string today_local_date(std::chrono::system_clock::time_point now, const TimeZone& zone) {
  auto unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return format_calendar_date(unix_ms_to_local(unix_ms, zone).date);
}

std::optional<Rfc3339Time> parse_rfc3339(std::string_view text) {
  size_t pos = 0;
  auto date = read_date(text, pos);
  if (!date || pos >= text.size()) return std::nullopt;
  char separator = text[pos++];
  if (separator != 'T' && separator != 't' && separator != ' ') return std::nullopt;

  auto hour = read_digits(text, pos, 2);
  if (!hour || !read_char(text, pos, ':')) return std::nullopt;
  auto minute = read_digits(text, pos, 2);
  if (!minute || !read_char(text, pos, ':')) return std::nullopt;
  auto second = read_digits(text, pos, 2);
  // A second of 60 is a leap second; it counts as the first second of the next minute.
  if (!second || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

  unsigned millisecond = 0;
  if (read_char(text, pos, '.')) {
    size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (digits < 3) millisecond = millisecond * 10 + static_cast<unsigned>(text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    for (; digits < 3; ++digits) millisecond *= 10;
  }

  int offset_minutes = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos++] == '-' ? -1 : 1;
    auto offset_hours = read_digits(text, pos, 2);
    if (!offset_hours || !read_char(text, pos, ':')) return std::nullopt;
    auto offset_mins = read_digits(text, pos, 2);
    if (!offset_mins || *offset_hours > 23 || *offset_mins > 59) return std::nullopt;
    offset_minutes = sign * static_cast<int>(*offset_hours * 60 + *offset_mins);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  std::int64_t wall = days_from_civil(*date) * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second;
  std::int64_t unix_seconds = wall - static_cast<std::int64_t>(offset_minutes) * 60;
  return Rfc3339Time{unix_seconds * 1000 + millisecond, offset_minutes};
}

std::string format_rfc3339_utc(std::int64_t unix_ms, Rfc3339Precision precision) {
  LocalDateTime utc = unix_ms_to_local(unix_ms, UtcTimeZone{});
  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%sT%02u:%02u:%02u", format_calendar_date(utc.date).c_str(),
                             utc.hour, utc.minute, utc.second);
  std::string text(buffer, static_cast<size_t>(length));
  if (precision == Rfc3339Precision::milliseconds) {
    std::snprintf(buffer, sizeof buffer, ".%03u", utc.millisecond);
    text += buffer;
  }
  return text + "Z";
}

}  // namespace quor::util

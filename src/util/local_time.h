#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quor::util {

// A time zone: the offset from UTC in force at each instant.
class TimeZone {
 public:
  virtual ~TimeZone() = default;
  // Seconds east of UTC in force at `unix_seconds` (Berlin in summer: 7200).
  virtual std::int64_t utc_offset_seconds(std::int64_t unix_seconds) const = 0;
};

// The machine's local time zone, as the C library sees it (TZ, else /etc/localtime).
const TimeZone& system_time_zone();

// A zone of the time zone database by its name ("Europe/Berlin", "UTC"), from the
// rules built into ICU, so it does not depend on the machine's zone files.
// Fails on an unknown name.
Result<std::unique_ptr<TimeZone>> named_time_zone(std::string_view name);

struct CalendarDate {
  int year = 1970;
  unsigned month = 1;  // 1 to 12
  unsigned day = 1;    // 1 to 31
  auto operator<=>(const CalendarDate&) const = default;
};

struct LocalDateTime {
  CalendarDate date;
  unsigned hour = 0;         // 0 to 23
  unsigned minute = 0;       // 0 to 59
  unsigned second = 0;       // 0 to 59
  unsigned millisecond = 0;  // 0 to 999
  auto operator<=>(const LocalDateTime&) const = default;
};

// The instant (milliseconds since 1970-01-01T00:00:00Z) of a wall-clock time in
// `zone`. Nothing when a field is out of range or the date does not exist, and
// nothing when that wall-clock time occurs twice (the hour repeated when daylight
// saving ends) or never (the hour skipped when it starts).
std::optional<std::int64_t> local_to_unix_ms(const LocalDateTime& local, const TimeZone& zone = system_time_zone());

// The wall-clock time in `zone` of an instant.
LocalDateTime unix_ms_to_local(std::int64_t unix_ms, const TimeZone& zone = system_time_zone());

// "%Y-%m-%d": a four-digit year, two-digit month and day ("2026-09-29").
std::string format_calendar_date(const CalendarDate& date);
// Strict "%Y-%m-%d" (exactly 4, 2 and 2 digits); nothing for any other text or for a
// date that does not exist (February 30).
std::optional<CalendarDate> parse_calendar_date(std::string_view text);

// Today's date in `zone` as "%Y-%m-%d"; tests pass their own `now`.
std::string today_local_date(std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                             const TimeZone& zone = system_time_zone());

// A parsed RFC 3339 date-time.
struct Rfc3339Time {
  std::int64_t unix_ms = 0;    // the instant; digits of the fraction below 1 ms are dropped
  int utc_offset_minutes = 0;  // 0 for "Z", "+00:00" and "-00:00"
};

// Full date, then "T", "t" or a space, then hh:mm:ss with an optional fraction, then
// "Z", "z" or a signed hh:mm offset. Nothing for any other text.
std::optional<Rfc3339Time> parse_rfc3339(std::string_view text);

enum class Rfc3339Precision { seconds, milliseconds };

// An instant in UTC: "2026-10-13T19:52:41Z", or "2026-10-13T19:52:41.250Z".
std::string format_rfc3339_utc(std::int64_t unix_ms, Rfc3339Precision precision = Rfc3339Precision::seconds);

}  // namespace quor::util

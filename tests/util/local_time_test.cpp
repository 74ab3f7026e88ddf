#include "util/local_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include "support/temp_dir.h"

namespace quor::util {
namespace {

using Millis = std::optional<std::int64_t>;

LocalDateTime at(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second = 0,
                 unsigned millisecond = 0) {
  return {{year, month, day}, hour, minute, second, millisecond};
}

const TimeZone& zone(const char* name) {
  static std::map<std::string, std::unique_ptr<TimeZone>> zones;
  auto& slot = zones[name];
  if (!slot) slot = named_time_zone(name).value();
  return *slot;
}

struct LocalCase {
  const char* zone;
  LocalDateTime local;
  Millis unix_ms;
};

// Around each change of clocks: the last second before, the skipped or repeated hour
// (nothing), and the first second after.
const LocalCase kLocalCases[] = {
    {"Europe/Berlin", at(2024, 1, 15, 12, 0, 0, 250), 1705316400250},
    {"Europe/Berlin", at(2024, 7, 1, 12, 0), 1719828000000},
    {"Europe/Berlin", at(2024, 3, 31, 1, 59, 59), 1711846799000},
    {"Europe/Berlin", at(2024, 3, 31, 2, 0), std::nullopt},
    {"Europe/Berlin", at(2024, 3, 31, 2, 59, 59), std::nullopt},
    {"Europe/Berlin", at(2024, 3, 31, 3, 0), 1711846800000},
    {"Europe/Berlin", at(2024, 10, 27, 1, 59, 59), 1729987199000},
    {"Europe/Berlin", at(2024, 10, 27, 2, 0), std::nullopt},
    {"Europe/Berlin", at(2024, 10, 27, 2, 59, 59), std::nullopt},
    {"Europe/Berlin", at(2024, 10, 27, 3, 0), 1729994400000},
    {"America/New_York", at(2024, 3, 10, 1, 59, 59), 1710053999000},
    {"America/New_York", at(2024, 3, 10, 2, 30), std::nullopt},
    {"America/New_York", at(2024, 3, 10, 3, 0), 1710054000000},
    {"America/New_York", at(2024, 11, 3, 0, 59, 59), 1730609999000},
    {"America/New_York", at(2024, 11, 3, 1, 30), std::nullopt},
    {"America/New_York", at(2024, 11, 3, 2, 30), 1730619000000},
    {"Australia/Sydney", at(2024, 4, 7, 1, 30), 1712413800000},
    {"Australia/Sydney", at(2024, 4, 7, 2, 30), std::nullopt},
    {"Australia/Sydney", at(2024, 10, 6, 2, 30), std::nullopt},
    {"Australia/Sydney", at(2024, 10, 6, 3, 0), 1728144000000},
    {"Asia/Kolkata", at(2024, 7, 1, 12, 0), 1719815400000},
    {"UTC", at(1970, 1, 1, 0, 0), 0},
    {"UTC", at(1969, 12, 31, 23, 59, 59, 999), -1},
};

TEST(LocalTime, LocalToUnixGivesNothingForSkippedAndRepeatedTimes) {
  for (const auto& c : kLocalCases) {
    EXPECT_EQ(local_to_unix_ms(c.local, zone(c.zone)), c.unix_ms)
        << c.zone << " " << format_calendar_date(c.local.date) << " " << c.local.hour << ":" << c.local.minute;
  }
}

TEST(LocalTime, FieldsOutOfRangeGiveNothing) {
  const LocalDateTime cases[] = {at(2023, 2, 29, 12, 0),   at(2024, 13, 1, 0, 0),        at(2024, 1, 0, 0, 0),
                                 at(2024, 4, 31, 0, 0),    at(2024, 1, 1, 24, 0),        at(2024, 1, 1, 0, 60),
                                 at(2024, 1, 1, 0, 0, 60), at(2024, 1, 1, 0, 0, 0, 1000)};
  for (const auto& local : cases) EXPECT_FALSE(local_to_unix_ms(local, zone("UTC")));
  EXPECT_TRUE(local_to_unix_ms(at(2024, 2, 29, 23, 59, 59, 999), zone("UTC")));
}

// The machine's zone is the C library's: with TZ set to the POSIX rule of central
// Europe (no zone files needed), it answers as the named Berlin zone does.
TEST(LocalTime, SystemZoneFollowsTheEnvironment) {
  std::optional<testing::ScopedEnv> tz(std::in_place, "TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  tzset();
  for (const auto& c : kLocalCases) {
    if (std::string(c.zone) != "Europe/Berlin") continue;
    EXPECT_EQ(local_to_unix_ms(c.local), c.unix_ms) << format_calendar_date(c.local.date) << " " << c.local.hour;
  }
  EXPECT_EQ(today_local_date(std::chrono::system_clock::time_point(std::chrono::milliseconds(1735687800000))),
            "2025-01-01");
  tz.reset();
  tzset();
}

TEST(LocalTime, UnixToLocalShowsTheWallClock) {
  struct Case {
    const char* zone;
    std::int64_t unix_ms;
    LocalDateTime local;
  };
  const Case cases[] = {
      {"Europe/Berlin", 1729989000000, at(2024, 10, 27, 2, 30)},  // first 02:30, summer time
      {"Europe/Berlin", 1729992600000, at(2024, 10, 27, 2, 30)},  // second 02:30, winter time
      {"Asia/Kolkata", 1719815400123, at(2024, 7, 1, 12, 0, 0, 123)},  {"UTC", -1, at(1969, 12, 31, 23, 59, 59, 999)},
      {"America/New_York", 1730609999000, at(2024, 11, 3, 0, 59, 59)},
  };
  for (const auto& c : cases) EXPECT_EQ(unix_ms_to_local(c.unix_ms, zone(c.zone)), c.local) << c.zone << c.unix_ms;
  // Every instant of the table above that is not in a repeated hour comes back.
  for (const auto& c : kLocalCases) {
    if (c.unix_ms) {
      EXPECT_EQ(unix_ms_to_local(*c.unix_ms, zone(c.zone)), c.local) << c.zone << *c.unix_ms;
    }
  }
}

TEST(LocalTime, TodayIsTheDateInTheZone) {
  const auto now =
      std::chrono::system_clock::time_point(std::chrono::milliseconds(1735687800000));  // 2024-12-31T23:30Z
  EXPECT_EQ(today_local_date(now, zone("UTC")), "2024-12-31");
  EXPECT_EQ(today_local_date(now, zone("Europe/Berlin")), "2025-01-01");
  EXPECT_EQ(today_local_date(now, zone("America/New_York")), "2024-12-31");
  EXPECT_EQ(today_local_date(now, zone("Pacific/Kiritimati")), "2025-01-01");
}

TEST(LocalTime, UnknownZoneNameFails) {
  auto unknown = named_time_zone("Mars/Olympus_Mons");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown time zone: Mars/Olympus_Mons");
  EXPECT_FALSE(named_time_zone(""));
}

TEST(CalendarDate, ParsesOnlyRealDatesInTheStrictForm) {
  struct Case {
    std::string_view text;
    std::optional<CalendarDate> date;
  };
  const Case cases[] = {
      {"2026-09-29", CalendarDate{2026, 9, 29}},
      {"2024-02-29", CalendarDate{2024, 2, 29}},
      {"0001-01-01", CalendarDate{1, 1, 1}},
      {"2023-02-29", std::nullopt},
      {"2026-04-31", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"2026-9-29", std::nullopt},
      {"26-09-29", std::nullopt},
      {"2026-09-29 ", std::nullopt},
      {"2026-09-29T00:00:00Z", std::nullopt},
      {"2026/09/29", std::nullopt},
      {"+026-09-29", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_calendar_date(c.text), c.date) << c.text;
}

TEST(CalendarDate, FormatsAndComparesAsCalendarDays) {
  EXPECT_EQ(format_calendar_date({2026, 9, 29}), "2026-09-29");
  EXPECT_EQ(format_calendar_date({5, 1, 2}), "0005-01-02");
  EXPECT_LT((CalendarDate{2026, 1, 31}), (CalendarDate{2026, 2, 1}));
  EXPECT_LT((CalendarDate{2025, 12, 31}), (CalendarDate{2026, 1, 1}));
  EXPECT_EQ(parse_calendar_date(format_calendar_date({2026, 9, 29})), (CalendarDate{2026, 9, 29}));
}

TEST(Rfc3339, ParsesTheInstantAndTheOffset) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> unix_ms;
    int offset_minutes = 0;
  };
  const Case cases[] = {
      {"2026-10-13T19:52:41Z", 1791921161000},
      {"2026-10-13t19:52:41z", 1791921161000},
      {"2026-10-13 19:52:41Z", 1791921161000},
      {"2026-10-13T19:52:41.5Z", 1791921161500},
      {"2026-10-13T19:52:41.123456789Z", 1791921161123},
      {"2026-10-13T19:52:41+00:00", 1791921161000},
      {"2026-10-13T19:52:41-00:00", 1791921161000},
      {"2026-10-13T21:52:41+02:00", 1791921161000, 120},
      {"2026-10-13T14:22:41-05:30", 1791921161000, -330},
      {"1969-12-31T23:59:59.999Z", -1},
      {"2016-12-31T23:59:60Z", 1483228800000},  // leap second: the next minute's first second
      {"2026-10-13", std::nullopt},
      {"2026-10-13T19:52Z", std::nullopt},
      {"2026-10-13T19:52:41", std::nullopt},
      {"2026-10-13T24:00:00Z", std::nullopt},
      {"2026-10-13T19:60:00Z", std::nullopt},
      {"2026-02-30T00:00:00Z", std::nullopt},
      {"2026-10-13T19:52:41.Z", std::nullopt},
      {"2026-10-13T19:52:41+0200", std::nullopt},
      {"2026-10-13T19:52:41+24:00", std::nullopt},
      {"2026-10-13T19:52:41Z ", std::nullopt},
      {"2026-10-13X19:52:41Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_rfc3339(c.text);
    ASSERT_EQ(parsed.has_value(), c.unix_ms.has_value()) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->unix_ms, *c.unix_ms) << c.text;
    EXPECT_EQ(parsed->utc_offset_minutes, c.offset_minutes) << c.text;
  }
}

TEST(Rfc3339, FormatsUtcAndRoundTrips) {
  EXPECT_EQ(format_rfc3339_utc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_rfc3339_utc(1791921161250), "2026-10-13T19:52:41Z");
  EXPECT_EQ(format_rfc3339_utc(1791921161250, Rfc3339Precision::milliseconds), "2026-10-13T19:52:41.250Z");
  EXPECT_EQ(format_rfc3339_utc(-1, Rfc3339Precision::milliseconds), "1969-12-31T23:59:59.999Z");
  for (std::int64_t ms : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{951782400007}, std::int64_t{1791921161250}}) {
    EXPECT_EQ(parse_rfc3339(format_rfc3339_utc(ms, Rfc3339Precision::milliseconds))->unix_ms, ms);
  }
}

}  // namespace
}  // namespace quor::util

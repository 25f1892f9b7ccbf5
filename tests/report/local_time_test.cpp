#include "report/local_time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "report/internal/messages.hpp"
#include "tests/support/scoped_time_zone.hpp"

namespace varnicle::test {
namespace {

constexpr std::string_view FAILURE = report_messages::TIME_FAILURE_TEXT;
constexpr std::string_view SEOUL1700000000 = "2023-11-15 07:13:20 (KST)";

std::string describe(std::string_view json) {
  const JsonValue v = parse_json(json);
  return describe_local_time(&v);
}

struct Case {
  std::string_view name;
  std::string json;
  std::string_view expected;
};

void expect_all(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(describe(c.json), with_platform_zone_names(c.expected)) << c.name << ": " << c.json;
  }
}

// Runs `check` on each row in the row's own zone (`zone`), traced by its
// `name`; gives the names of the rows whose zone this process cannot enter
// (Windows gives a process the one zone it started in), joined by commas.
template <typename Row, std::size_t N, typename Check>
std::string run_in_each_zone(const Row (&rows)[N], Check check) {
  std::string skipped;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ScopedTimeZone zone(row.zone);
    if (!zone.in_force()) {
      skipped += std::string(skipped.empty() ? "" : ", ") + std::string(row.name);
      continue;
    }
    check(row);
  }
  return skipped;
}

TEST(DescribeLocalTime, ShowsNothingForNoValueNullAndEmptyText) {
  ScopedTimeZone zone("Asia/Seoul");
  SKIP_UNLESS_IN_FORCE(zone);
  EXPECT_EQ(describe_local_time(nullptr), "-");
  expect_all({{"null", "null", "-"}, {"empty text", R"("")", "-"}});
}

TEST(DescribeLocalTime, ReadsNumbersAsEpochSecondsOrMilliseconds) {
  ScopedTimeZone zone("Asia/Seoul");
  SKIP_UNLESS_IN_FORCE(zone);
  expect_all({
      {"zero", "0", "1970-01-01 09:00:00 (KST)"},
      {"false", "false", "1970-01-01 09:00:00 (KST)"},
      {"true", "true", "1970-01-01 09:00:01 (KST)"},
      {"seconds", "1700000000", SEOUL1700000000},
      {"fraction dropped", "1700000000.9", SEOUL1700000000},
      {"milliseconds", "1700000000123", SEOUL1700000000},
      {"microsecond rounding carries", "1700000000.9999998", "2023-11-15 07:13:21 (KST)"},
      {"floating seconds", "1.7e9", SEOUL1700000000},
      {"threshold is seconds", "10000000000", "2286-11-21 02:46:40 (KST)"},
      {"above threshold is milliseconds", "10000000001", "1970-04-27 02:46:40 (KST)"},
      {"before the epoch", "-1", "1970-01-01 08:59:59 (KST)"},
      {"infinity", "1e400", FAILURE},
      {"negative infinity", "-1e400", FAILURE},
      {"integer beyond binary64", std::string(400, '9'), FAILURE},
      {"beyond year 9999", "1e15", FAILURE},
  });
  const JsonValue nan(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(describe_local_time(&nan), FAILURE);
}

TEST(DescribeLocalTime, ReadsIsoTextsWithOrWithoutOffset) {
  ScopedTimeZone zone("Asia/Seoul");
  SKIP_UNLESS_IN_FORCE(zone);
  expect_all({
      {"Z", R"("2023-11-14T22:13:20Z")", SEOUL1700000000},
      {"zero offset", R"("2023-11-14T22:13:20+00:00")", SEOUL1700000000},
      {"plus nine", R"("2023-11-15T07:13:20+09:00")", SEOUL1700000000},
      {"minus offset", R"("2023-11-14T17:13:20-05:00")", SEOUL1700000000},
      {"no offset is UTC", R"("2023-11-14T22:13:20")", SEOUL1700000000},
      {"space separator", R"("2023-11-14 22:13:20")", SEOUL1700000000},
      {"fraction", R"("2023-11-14T22:13:20.5Z")", SEOUL1700000000},
      {"six fraction digits", R"("2023-11-14T22:13:20.999999Z")", SEOUL1700000000},
      {"white space around", "\" \\n 2023-11-14T22:13:20Z\\t\\u3000\"", SEOUL1700000000},
      {"minutes only", R"("2023-11-14T22:13")", "2023-11-15 07:13:00 (KST)"},
      {"date alone is midnight UTC", R"("2023-11-14")", "2023-11-14 09:00:00 (KST)"},
      {"leap day", R"("2024-02-29")", "2024-02-29 09:00:00 (KST)"},
  });
}

TEST(DescribeLocalTime, RefusesTextsInNoAcceptedFormOrOutOfRange) {
  ScopedTimeZone zone("Asia/Seoul");
  SKIP_UNLESS_IN_FORCE(zone);
  const std::vector<std::string_view> texts = {
      "   ",
      "1700000000",
      "2023-13-01",
      "2023-02-30",
      "2023-02-29",
      "2023-11-14T24:00:00",
      "2023-11-14T22:60:00",
      "2023-11-14T22:13:60",
      "2023-11-14T22:13:20z",
      "2023-11-14T22:13:20.1234567Z",
      "2023-11-14T22:13:20.",
      "2023-11-14T22",
      "2023/11/14",
      "0000-01-01",
      "2023-11-14T22:13:20+24:00",
      "tomorrow",
      "2023-11-14T22:13:20ZZ",
  };
  for (const auto text : texts) {
    const JsonValue v{std::string(text)};
    EXPECT_EQ(describe_local_time(&v), FAILURE) << text;
  }
}

TEST(DescribeLocalTime, ShowsArraysAndObjectsInTheirDisplayForm) {
  ScopedTimeZone zone("Asia/Seoul");
  SKIP_UNLESS_IN_FORCE(zone);
  expect_all({{"array", "[1, 2]", "[1, 2]"}, {"object", R"({"a": 1})", "{'a': 1}"}});
}

TEST(DescribeLocalTime, NamesTheZoneInForceAtTheInstant) {
  ScopedTimeZone zone("Europe/Berlin");
  SKIP_UNLESS_IN_FORCE(zone);
  expect_all({
      {"summer", R"("2023-07-01T12:00:00Z")", "2023-07-01 14:00:00 (CEST)"},
      {"winter", R"("2023-01-01T12:00:00Z")", "2023-01-01 13:00:00 (CET)"},
  });
}

// Berlin's clocks in 2025: in spring, 2025-03-30 01:00:00Z (1743296400) is
// 03:00 CEST and the second before it 01:59:59 CET, so 02:xx never shows; in
// autumn, 2025-10-26 01:00:00Z (1761440400) is 02:00 CET and the second before
// it 02:59:59 CEST, so 02:xx shows twice, once in each zone.
TEST(DescribeLocalTime, TakesTheOffsetOnEachSideOfADaylightSavingChange) {
  ScopedTimeZone zone("Europe/Berlin");
  SKIP_UNLESS_IN_FORCE(zone);
  expect_all({
      {"last second of winter time", R"("2025-03-30T00:59:59Z")", "2025-03-30 01:59:59 (CET)"},
      {"first second of summer time", R"("2025-03-30T01:00:00Z")", "2025-03-30 03:00:00 (CEST)"},
      {"spring change as epoch seconds", "1743296400", "2025-03-30 03:00:00 (CEST)"},
      {"spring change in milliseconds, one before", "1743296399999", "2025-03-30 01:59:59 (CET)"},
      {"last second of summer time", R"("2025-10-26T00:59:59Z")", "2025-10-26 02:59:59 (CEST)"},
      {"first second of winter time again", R"("2025-10-26T01:00:00Z")",
       "2025-10-26 02:00:00 (CET)"},
      {"autumn change as epoch seconds", "1761440400", "2025-10-26 02:00:00 (CET)"},
      {"autumn change with an offset", R"("2025-10-26T03:00:00+02:00")",
       "2025-10-26 02:00:00 (CET)"},
  });
}

TEST(DescribeLocalTime, ReadsTheZoneAfreshAtEachCall) {
  const JsonValue t = JsonValue::integer(0);
  {
    ScopedTimeZone zone("UTC");
    SKIP_UNLESS_IN_FORCE(zone);
    EXPECT_EQ(describe_local_time(&t), with_platform_zone_names("1970-01-01 00:00:00 (UTC)"));
  }
  {
    ScopedTimeZone zone("Asia/Seoul");
    SKIP_UNLESS_IN_FORCE(zone);
    EXPECT_EQ(describe_local_time(&t), with_platform_zone_names("1970-01-01 09:00:00 (KST)"));
  }
}

TEST(FormatLocalWallClock, WritesTheLocalWallClockWithoutAZoneName) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Case {
    std::string_view name;
    const char* zone;
    std::chrono::system_clock::time_point instant;
    std::string_view expected;
  };
  const auto at = [](seconds s, milliseconds ms = milliseconds(0)) {
    return std::chrono::system_clock::time_point(s + ms);
  };
  const Case cases[] = {
      {"Seoul", "Asia/Seoul", at(seconds(1741471503)), "2025-03-09 07:05:03"},
      {"UTC at the epoch", "UTC", at(seconds(0)), "1970-01-01 00:00:00"},
      {"Berlin in summer time", "Europe/Berlin", at(seconds(1688212800)), "2023-07-01 14:00:00"},
      {"every field zero-padded", "UTC", at(seconds(981173106)), "2001-02-03 04:05:06"},
      {"a fraction is dropped, never rounded up", "Asia/Seoul",
       at(seconds(1741471503), milliseconds(999)), "2025-03-09 07:05:03"},
      {"before the epoch, the second below", "UTC", at(seconds(0), milliseconds(-500)),
       "1969-12-31 23:59:59"},
  };
  const std::string skipped = run_in_each_zone(
      cases, [](const Case& c) { EXPECT_EQ(format_local_wall_clock(c.instant), c.expected); });
  if (!skipped.empty()) {
    GTEST_SKIP() << "rows not run: " << skipped;
  }
}

TEST(LocalTimeParts, GivesTheWallClockTheZoneAndItsOffsetOverTheWholeCalendar) {
  using std::chrono::hours;
  using std::chrono::minutes;
  using std::chrono::seconds;
  struct Case {
    std::string_view name;
    const char* zone;
    std::int64_t instant;
    std::optional<std::string_view> wall_clock;  // nullopt: no local time
    std::string_view zone_name;
    seconds offset;
  };
  const Case cases[] = {
      {"Seoul", "Asia/Seoul", 1741471503, "2025-03-09 07:05:03", "KST", hours(9)},
      {"a half-hour zone west, in daylight time", "America/St_Johns", 1814443200,
       "2027-07-01 09:30:00", "NDT", -(hours(2) + minutes(30))},
      {"the last second of 9999", "UTC", 253402300799, "9999-12-31 23:59:59", "UTC", seconds(0)},
      {"past the nanosecond clock's end", "UTC", 9223372037, "2262-04-11 23:47:17", "UTC",
       seconds(0)},
      {"the first second of year 1", "UTC", -62135596800, "0001-01-01 00:00:00", "UTC", seconds(0)},
      {"year 10000 has no local time", "UTC", 253402300800, std::nullopt, "", seconds(0)},
  };
  const std::string skipped = run_in_each_zone(cases, [](const Case& c) {
    const std::optional<LocalTimeParts> parts =
        local_time_parts(std::chrono::sys_seconds(seconds(c.instant)));
    if (!c.wall_clock) {
      EXPECT_FALSE(parts.has_value());
      return;
    }
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->wall_clock, *c.wall_clock);
    // The platform's names are matched as the report writes them, in brackets.
    EXPECT_EQ("(" + parts->zone + ")",
              with_platform_zone_names("(" + std::string(c.zone_name) + ")"));
    EXPECT_EQ(parts->utc_offset, c.offset);
  });
  if (!skipped.empty()) {
    GTEST_SKIP() << "rows not run: " << skipped;
  }
}

TEST(ReadTimeValue, NamesTheInstantWhereverTheDescriptionShowsALocalTime) {
  // The description and the reading agree: where the report shows a local
  // time, the reading's instant described again shows the same text, and
  // where it shows anything else there is no instant.
  ScopedTimeZone zone("Asia/Seoul");
  SKIP_UNLESS_IN_FORCE(zone);
  struct Reading {
    std::string_view name;
    std::string json;
    std::optional<std::int64_t> seconds;
  };
  const Reading readings[] = {
      {"epoch seconds", "1700000000", 1700000000},
      {"a fraction dropped", "1700000000.9", 1700000000},
      {"microsecond rounding carries", "1700000000.9999998", 1700000001},
      {"milliseconds", "1700000000123", 1700000000},
      {"true", "true", 1},
      {"before the epoch", "-1", -1},
      {"ISO 8601 in UTC", R"("2023-11-14T22:13:20Z")", 1700000000},
      {"ISO 8601 with an offset", R"("2023-11-15T07:13:20+09:00")", 1700000000},
      {"ISO 8601 without an offset", R"("2023-11-14 22:13:20")", 1700000000},
      {"a date alone", R"("2023-11-14")", 1699920000},
      {"white space around", R"(" 2023-11-14T22:13:20Z\n")", 1700000000},
      {"null", "null", std::nullopt},
      {"the empty text", R"("")", std::nullopt},
      {"blank text", R"("   ")", std::nullopt},
      {"digits in a text", R"("1700000000")", std::nullopt},
      {"a day that does not exist", R"("2023-02-30")", std::nullopt},
      {"an array", "[1, 2]", std::nullopt},
      {"an object", R"({"a": 1})", std::nullopt},
      {"an integer beyond binary64", std::string(400, '9'), std::nullopt},
      {"beyond the local calendar", "-100000000000", std::nullopt},
  };
  for (const Reading& r : readings) {
    SCOPED_TRACE(r.name);
    const JsonValue value = parse_json(r.json);
    const std::optional<std::chrono::sys_seconds> instant = read_time_value(&value);
    ASSERT_EQ(instant.has_value(), r.seconds.has_value());
    if (instant) {
      EXPECT_EQ(instant->time_since_epoch().count(), *r.seconds);
      const JsonValue again = JsonValue::integer(*r.seconds);
      EXPECT_EQ(describe_local_time(&again), describe_local_time(&value));
    }
  }
  EXPECT_FALSE(read_time_value(nullptr).has_value());
}

}  // namespace
}  // namespace varnicle::test

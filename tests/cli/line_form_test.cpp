/*
 * Checks the one-line status text built from a credit snapshot. line_for feeds a JSON snapshot
 * through snapshot_of into line_form at the fixed instant CHECKED_AT, so every expected line is
 * exact, down to separators and the trailing newline. The tests that depend on a time zone install
 * a ScopedTimeZone first and skip when the zone cannot be put in force, because the local times in
 * the line come from it. Other tests cover the fixed failure and usage-error lines, and
 * describe_time_left, which turns a signed count of seconds into the remaining-time phrase.
 */
#include "cli/line_form.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "tests/cli/form_test_support.hpp"
#include "tests/support/scoped_time_zone.hpp"
#include "tests/support/three_credit_snapshot.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;

// warn_within defaults to zero hours. Unless a case asks for a window, only an expiry at
// CHECKED_AT itself gets the imminent mark.
std::string line_for(std::string_view snapshot, std::chrono::hours warn_within = 0h) {
  return line_form(snapshot_of(snapshot), CHECKED_AT, warn_within);
}

// A snapshot of one available credit expiring at `expires_at` (JSON).
std::string one_available(std::string_view expires_at) {
  // expires_at is pasted in raw, so callers pass either a bare number such as 1741935600 or a text
  // already wrapped in its JSON quotes.
  return R"({"availableCount": 1, "credits": [{"status": "available", "expiresAt": )" +
         std::string(expires_at) + "}]}";
}

TEST(CliLineForm, GivesTheCountAndTheSoonestAvailableExpiry) {
  // Local times are formatted in Seoul (UTC+9). If that zone cannot be set, the test is skipped
  // rather than failing on another zone's clock.
  ScopedTimeZone zone("Asia/Seoul");
  SKIP_UNLESS_IN_FORCE(zone);
  struct Case {
    std::string_view name;
    std::string snapshot;
    std::string_view line;
  };
  // CHECKED_AT is 1741590000, which is 2025-03-10 16:00 in Seoul. 1741935600 is 345600 s later,
  // exactly 4 days, so the line reads 4일 남음. 2025-03-10T10:30:00Z is 3 h 30 min after 07:00Z. Only
  // available credits count, and a passed expiry is shown only when no later one remains. An
  // unreadable expiry leaves just the count, and a count that is not an integer prints ?.
  const Case cases[] = {
      {"the three-credit snapshot", THREE_CREDIT_SNAPSHOT,
       "리셋 2 · 21일 7시간 남음 (2025-03-31 23:59)\n"},
      {"the sooner of two, whatever their order",
       R"({"availableCount": 2, "credits": [{"status": "available", "expiresAt": 1741935600},)"
       R"( {"status": "available", "expiresAt": "2025-03-10T10:30:00Z"}]})",
       "리셋 2 · 3시간 30분 남음 (2025-03-10 19:30)\n"},
      {"a used credit's expiry is not the soonest",
       R"({"availableCount": 1, "credits": [{"status": "used", "expiresAt": 1741593600},)"
       R"( {"status": "available", "expiresAt": 1741935600}]})",
       "리셋 1 · 4일 남음 (2025-03-14 16:00)\n"},
      {"an available credit already past its expiry",
       R"({"availableCount": 1, "credits": [{"status": "available", "expiresAt": 1741586400}]})",
       "리셋 1 · 만료 시각 지남 (2025-03-10 15:00)\n"},
      {"a stale credit does not hide one still to come",
       R"({"availableCount": 2, "credits": [{"status": "available", "expiresAt": 1741586400},)"
       R"( {"status": "available", "expiresAt": 1741935600}]})",
       "리셋 2 · 4일 남음 (2025-03-14 16:00)\n"},
      {"an expiry at the checked second itself is still to come",
       R"({"availableCount": 2, "credits": [{"status": "available", "expiresAt": 1741586400},)"
       R"( {"status": "available", "expiresAt": 1741590000}]})",
       "리셋 2 · 만료 임박 · 1분 미만 남음 (2025-03-10 16:00)\n"},
      {"when every one has passed, the last of them",
       R"({"availableCount": 2, "credits": [{"status": "available", "expiresAt": 1741500000},)"
       R"( {"status": "available", "expiresAt": 1741586400}]})",
       "리셋 2 · 만료 시각 지남 (2025-03-10 15:00)\n"},
      {"no available credit", R"({"availableCount": 0, "credits": [{"status": "used"}]})",
       "리셋 0\n"},
      {"an available credit without a readable expiry",
       R"({"availableCount": 1, "credits": [{"status": "available", "expiresAt": "곧"}]})",
       "리셋 1\n"},
      {"no snapshot content at all", "{}", "리셋 0\n"},
      {"a count that is no integer", R"({"availableCount": "두 개"})", "리셋 ?\n"},
  };
  // SCOPED_TRACE names the row, so a failure inside the loop says which case broke.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line_for(c.snapshot), c.line);
  }
}

// The window is inclusive: an expiry exactly warn_within away is marked, and one a second further
// is not. An expiry already passed reads as passed, not as marked.
TEST(CliLineForm, MarksTheNextExpiryAtMostTheWarningTimeAway) {
  // CHECKED_AT + 96 h is 1741935600.
  ScopedTimeZone zone("Asia/Seoul");
  SKIP_UNLESS_IN_FORCE(zone);
  struct Case {
    std::string_view name;
    std::string snapshot;
    std::chrono::hours warn_within;
    std::string_view line;
  };
  // 1741935599 is 95 h 59 min 59 s away. The phrase rounds down to 3 days 23 hours, and the clock
  // reads 15:59 because seconds are dropped, not rounded.
  const Case cases[] = {
      {"exactly the warning time away", one_available("1741935600"), 96h,
       "리셋 1 · 만료 임박 · 4일 남음 (2025-03-14 16:00)\n"},
      {"one second inside", one_available("1741935599"), 96h,
       "리셋 1 · 만료 임박 · 3일 23시간 남음 (2025-03-14 15:59)\n"},
      {"one second outside", one_available("1741935601"), 96h,
       "리셋 1 · 4일 남음 (2025-03-14 16:00)\n"},
      {"a window of zero marks only the checked second", one_available("1741590000"), 0h,
       "리셋 1 · 만료 임박 · 1분 미만 남음 (2025-03-10 16:00)\n"},
      {"a passed expiry is said to have passed, not marked", one_available("1741586400"), 96h,
       "리셋 1 · 만료 시각 지남 (2025-03-10 15:00)\n"},
      {"only the next expiry counts, not a stale one",
       R"({"availableCount": 2, "credits": [{"status": "available", "expiresAt": 1741586400},)"
       R"( {"status": "available", "expiresAt": 1742540400}]})",
       96h, "리셋 2 · 11일 남음 (2025-03-21 16:00)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line_for(c.snapshot, c.warn_within), c.line);
  }
}

TEST(CliLineForm, NamesTheZoneWhereADaylightChangeRepeatsTheLocalTime) {
  // America/St_Johns leaves daylight time on 2027-11-07 at 02:00 NDT (04:30Z),
  // back to 01:00 NST: 01:30 is both 04:00Z and 05:00Z.
  ScopedTimeZone zone("America/St_Johns");
  SKIP_UNLESS_IN_FORCE(zone);
  struct Case {
    std::string_view name;
    std::string_view expires_at;
    std::string_view local;
  };
  // The two 01:30 readings are told apart only by their zone abbreviation. Instants outside the
  // repeated hour show none, including 06:00Z in March, which reads 03:30 because the spring
  // change skips an hour.
  const Case cases[] = {
      {"the first 01:30", R"("2027-11-07T04:00:00Z")", "(2027-11-07 01:30 NDT)"},
      {"the second 01:30", R"("2027-11-07T05:00:00Z")", "(2027-11-07 01:30 NST)"},
      {"the hour before is one instant", R"("2027-11-07T03:00:00Z")", "(2027-11-07 00:30)"},
      {"the hour after is one instant", R"("2027-11-07T05:30:00Z")", "(2027-11-07 02:00)"},
      {"the hour skipped in spring is no repeat", R"("2027-03-14T06:00:00Z")",
       "(2027-03-14 03:30)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the bracketed local time is checked. The expected text first passes through
    // with_platform_zone_names, and the match must end the line.
    const std::string line = line_for(one_available(c.expires_at));
    EXPECT_NE(line.find(with_platform_zone_names(std::string(c.local)) + "\n"), std::string::npos)
        << line;
  }
}

TEST(CliLineForm, ShowsExpiriesAtBothEndsOfTheCalendarAsTheReportDoes) {
  // A clock counting nanoseconds ends in 1677 and 2262; the line counts
  // seconds, as the report does, over all of years 1 to 9999.
  ScopedTimeZone zone("UTC");
  SKIP_UNLESS_IN_FORCE(zone);
  struct Case {
    std::string_view name;
    std::string_view expires_at;
    std::string_view line;
  };
  // In UTC the local time equals the instant. 9999-12-31T23:59:59Z is 2912739 days 16 hours after
  // CHECKED_AT (2025-03-10T07:00:00Z), and both instants before CHECKED_AT read as passed.
  const Case cases[] = {
      {"the last second of 9999", R"("9999-12-31T23:59:59Z")",
       "리셋 1 · 2912739일 16시간 남음 (9999-12-31 23:59)\n"},
      {"just past the nanosecond clock's end", R"("2262-04-11T23:47:17Z")",
       "리셋 1 · 86594일 16시간 남음 (2262-04-11 23:47)\n"},
      {"just before the nanosecond clock's start", R"("1677-09-21T00:12:43Z")",
       "리셋 1 · 만료 시각 지남 (1677-09-21 00:12)\n"},
      {"the first second of year 1", R"("0001-01-01T00:00:00Z")",
       "리셋 1 · 만료 시각 지남 (0001-01-01 00:00)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line_for(one_available(c.expires_at)), c.line);
  }
}

// A failure line carries no count, only ? and one fixed phrase per FailureKind, so nothing from
// the failure itself reaches the line. The usage-error line has the same shape.
TEST(CliLineForm, SaysInAWordWhatFailed) {
  struct Case {
    FailureKind kind;
    std::string_view line;
  };
  const Case cases[] = {
      {FailureKind::kCredential, "리셋 ? · 자격 증명 오류\n"},
      {FailureKind::kLogin, "리셋 ? · 로그인 필요\n"},
      {FailureKind::kNetwork, "리셋 ? · 네트워크 오류\n"},
      {FailureKind::kProxy, "리셋 ? · 프록시 오류\n"},
      {FailureKind::kService, "리셋 ? · 서비스 오류\n"},
      {FailureKind::kResponse, "리셋 ? · 응답 오류\n"},
      {FailureKind::kUnexpected, "리셋 ? · 확인 실패\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(line_failure_form(c.kind), c.line);
  }
  EXPECT_EQ(line_usage_error_form(), "리셋 ? · 설정 오류\n");
}

TEST(CliLineForm, NeverCarriesAServersText) {
  // Every text field hostile: the line is the same as without them.
  ScopedTimeZone zone("Asia/Seoul");
  SKIP_UNLESS_IN_FORCE(zone);
  const std::string hostile =
      R"({"availableCount": 1, "credits": [{"status": "available", "expiresAt": 1741935600,)"
      R"( "title": "%{F#f00}#[fg=red]<b>&amp;\u001b[2J\u202e\n"}]})";
  const std::string plain =
      R"({"availableCount": 1, "credits": [{"status": "available", "expiresAt": 1741935600}]})";
  // The title holds bar markup, an escape and a newline. An identical line shows that the title
  // never reaches the output.
  EXPECT_EQ(line_for(hostile), line_for(plain));
  // A count given as text prints ? instead of repeating the text.
  EXPECT_EQ(line_for(R"({"availableCount": "%{F#f00}"})"), "리셋 ?\n");
}

// Rounding is always down: 1 day 3 h 59 min 59 s reads as 1 day 3 hours, and minutes are dropped
// once days are shown. Zero to 59 seconds read as under a minute, and any negative value reads as
// passed.
TEST(CliLineForm, SaysTheTimeLeftInDaysHoursAndMinutesNeverMoreThanIsLeft) {
  struct Case {
    std::string_view name;
    seconds left;
    std::string_view text;
  };
  const Case cases[] = {
      {"days and hours", 1 * 24h + 3h + 59min + 59s, "1일 3시간 남음"},
      {"whole days", 2 * 24h + 59min, "2일 남음"},
      {"hours and minutes", 3h + 5min + 59s, "3시간 5분 남음"},
      {"whole hours", 5h, "5시간 남음"},
      {"minutes", 59min + 59s, "59분 남음"},
      {"a minute", 60s, "1분 남음"},
      {"under a minute", 59s, "1분 미만 남음"},
      {"nothing left", 0s, "1분 미만 남음"},
      {"a second past", -1s, "만료 시각 지남"},
      {"long past", -(400 * 24h), "만료 시각 지남"},
      {"a year ahead", 365 * 24h, "365일 남음"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe_time_left(c.left), c.text);
  }
}

}  // namespace
}  // namespace varnicle::test

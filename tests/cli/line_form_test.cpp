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

std::string line_for(std::string_view snapshot) {
  return line_form(snapshot_of(snapshot), CHECKED_AT);
}

TEST(CliLineForm, GivesTheCountAndTheSoonestAvailableExpiry) {
  ScopedTimeZone zone("Asia/Seoul");
  SKIP_UNLESS_IN_FORCE(zone);
  struct Case {
    std::string_view name;
    std::string snapshot;
    std::string_view line;
  };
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
      {"no available credit", R"({"availableCount": 0, "credits": [{"status": "used"}]})",
       "리셋 0\n"},
      {"an available credit without a readable expiry",
       R"({"availableCount": 1, "credits": [{"status": "available", "expiresAt": "곧"}]})",
       "리셋 1\n"},
      {"no snapshot content at all", "{}", "리셋 0\n"},
      {"a count that is no integer", R"({"availableCount": "두 개"})", "리셋 ?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line_for(c.snapshot), c.line);
  }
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
  EXPECT_EQ(line_for(hostile), line_for(plain));
  EXPECT_EQ(line_for(R"({"availableCount": "%{F#f00}"})"), "리셋 ?\n");
}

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

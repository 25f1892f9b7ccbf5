// What the tray keeps of a snapshot: the count, the available credits' names
// and expiries, and varnicle-cli's line.
#include "tray/tray_snapshot.hpp"

#include <gtest/gtest.h>

#include "cli/line_form.hpp"
#include "cli/options.hpp"
#include "tests/support/scoped_time_zone.hpp"
#include "tests/support/three_credit_snapshot.hpp"

namespace varnicle {
namespace {

using namespace std::chrono_literals;

TEST(TraySnapshotTest, KeepsTheCountTheAvailableCreditsAndTheLineOfTheSnapshot) {
  // A fixed zone keeps the expiry text in both lines the same on every machine.
  const test::ScopedTimeZone zone("Asia/Seoul");
  const JsonValue value = parse_json(test::THREE_CREDIT_SNAPSHOT);
  // Midnight UTC on 2025-03-20, a moment the snapshot's expiries are compared against.
  const std::chrono::sys_seconds at{std::chrono::sys_days(std::chrono::year(2025) / 3 / 20)};
  const TraySnapshot seen = tray_snapshot_of(value.as_object(), at, DEFAULT_WARN_WITHIN);
  EXPECT_EQ(seen.available_count, 2);
  ASSERT_EQ(seen.credits.size(), 2u);
  EXPECT_EQ(seen.credits[0].name, "주간 사용 한도 초기화");
  EXPECT_EQ(seen.credits[1].name, "5시간 사용 한도 초기화");
  EXPECT_EQ(seen.credits[1].expires_at.time_since_epoch(), 1743951600s);
  EXPECT_NE(seen.credits[0].identity, seen.credits[1].identity);
  // line_form gives one more trailing character than the tray keeps, so pop_back drops it before
  // comparing.
  std::string line = line_form(value.as_object(), at, DEFAULT_WARN_WITHIN);
  line.pop_back();
  EXPECT_EQ(seen.line, line);
}

TEST(TraySnapshotTest, ACreditWithoutATitleIsNamedByItsPositionAndAHostileTitleIsOneSafeLine) {
  // The count is 2^64−1, beyond long long; the fifth credit has no expiresAt.
  const JsonValue value = parse_json(R"({"availableCount": 18446744073709551615, "credits": [
      {"status": "used", "title": "x", "expiresAt": 1743951600},
      {"status": "available", "expiresAt": 1743951600},
      {"status": "available", "title": null, "expiresAt": 1743951600},
      {"status": "available", "title": "<b>굵게</b>\n&amp;\u202e", "expiresAt": 1743951600},
      {"status": "available", "title": "no expiry"}]})");
  const TraySnapshot seen =
      tray_snapshot_of(value.as_object(), std::chrono::sys_seconds{}, DEFAULT_WARN_WITHIN);
  // The overflowing count is clamped to long long's maximum rather than wrapping.
  EXPECT_EQ(seen.available_count, std::numeric_limits<long long>::max());
  ASSERT_EQ(seen.credits.size(), 3u);
  // Names count every array entry, used ones too, so the first available credit is the 2nd; the
  // one without an expiry is not kept.
  EXPECT_EQ(seen.credits[0].name, "2번째 크레딧");
  EXPECT_EQ(seen.credits[1].name, "3번째 크레딧");
  // The newline becomes a space and U+202E becomes U+FFFD, while markup stays literal text.
  EXPECT_EQ(seen.credits[2].name, "<b>굵게</b> &amp;\xef\xbf\xbd");
}

}  // namespace
}  // namespace varnicle

/*
 * Checks that rfc3339_utc writes a count of seconds since the epoch as RFC 3339 text in UTC, and
 * that it gives no text once the year leaves four digits. Each case sits just inside or just
 * outside a boundary: 253402300799 is the last second of year 9999, and one second later is past
 * it. Likewise -62167219200 starts year 0, and one second earlier is before it.
 */
#include "cli/utc_time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnicle::test {
namespace {

TEST(CliUtcTime, WritesRfc3339InUtcWhereverItsYearHasFourDigits) {
  struct Case {
    std::string_view name;
    std::int64_t seconds;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"the epoch", 0, "1970-01-01T00:00:00Z"},
      {"an instant", 1700000000, "2023-11-14T22:13:20Z"},
      {"a second before the epoch", -1, "1969-12-31T23:59:59Z"},
      {"a leap day", 1709164800, "2024-02-29T00:00:00Z"},
      {"the last second of 9999", 253402300799, "9999-12-31T23:59:59Z"},
      {"the first second of 10000", 253402300800, std::nullopt},
      {"the first second of year 0", -62167219200, "0000-01-01T00:00:00Z"},
      {"the last second before year 0", -62167219201, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are std::optional, so nullopt must match nullopt and text must match text
    // exactly.
    EXPECT_EQ(rfc3339_utc(std::chrono::sys_seconds(std::chrono::seconds(c.seconds))), c.text);
  }
}

}  // namespace
}  // namespace varnicle::test

// Runs a test in a given local time zone and puts the old one back afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tests/support/scoped_environment.hpp"

namespace varnicle::test {

// Sets TZ to `zone` (a name such as "Asia/Seoul") and makes the C library read
// it. Throws std::runtime_error, before changing anything, when the zone's
// rules are not installed: the C library would silently run in UTC instead,
// and a test of local times would pass or fail for the wrong reason.
//
// On Windows a process cannot change its zone: the zone is the system's (under
// wine, the one TZ named when wine started the program). There the constructor
// changes nothing and in_force() tells whether the system is in `zone`; a test
// that needs the zone skips itself otherwise (SKIP_UNLESS_IN_FORCE). A zone
// this class has no Windows name for throws, as a missing one does elsewhere.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  bool in_force() const { return why_not_.empty(); }
  // Why the zone is not in force; empty when it is.
  const std::string& why_not() const { return why_not_; }

 private:
  std::optional<ScopedEnvironment> tz_;
  std::string why_not_;
};

// The expected texts of the tests name zones as glibc does: "(KST)", "(CET)",
// "(CEST)", "(UTC)". Returns `text` with those names as this platform gives
// them (Windows: "(Korea Standard Time)" and so on); elsewhere `text` itself.
std::string with_platform_zone_names(std::string_view text);

}  // namespace varnicle::test

// In a test body: skips the rest of the test when `zone` (a ScopedTimeZone) is
// not in force, which happens only on Windows.
#define SKIP_UNLESS_IN_FORCE(zone) \
  if (!(zone).in_force()) GTEST_SKIP() << (zone).why_not()

/*
 * Formats a whole-second instant as RFC 3339 text, either in UTC or as the local wall clock plus
 * its offset, and returns nothing where the form cannot hold it.
 */
#include "cli/utc_time.hpp"

#include <cstdio>
#include <cstdlib>

#include "report/local_time.hpp"

namespace varnicle {

std::optional<std::string> rfc3339_utc(std::chrono::sys_seconds instant) {
  using namespace std::chrono;
  // floor steps a negative instant back to the previous day, so the time of day always falls
  // between 00:00:00 and 23:59:59.
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{instant - day};
  const int year = static_cast<int>(date.year());
  if (year < 0 || year > 9999) {
    return std::nullopt;
  }
  // The longest possible output is 20 characters plus the terminator.
  char text[32];
  const int n = std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", year,
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
      static_cast<int>(time.seconds().count()));
  return std::string(text, static_cast<std::size_t>(n));
}

std::optional<std::string> rfc3339_local(std::chrono::sys_seconds instant) {
  const std::optional<LocalTimeParts> local = local_time_parts(instant);
  // The offset is in seconds. 32400 becomes 540 minutes and prints as "+09:00"; -12600 becomes
  // -210 and prints as "-03:30".
  if (!local || local->utc_offset.count() % 60 != 0) {
    return std::nullopt;
  }
  const long long offset_minutes = local->utc_offset.count() / 60;
  const long long magnitude = std::llabs(offset_minutes);
  char offset[16];
  const int n = std::snprintf(offset, sizeof offset, "%c%02lld:%02lld",
                              offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  std::string text = local->wall_clock;
  // The character just after the "YYYY-MM-DD" date becomes the 'T' that RFC 3339 places between
  // date and time.
  text[10] = 'T';
  text.append(offset, static_cast<std::size_t>(n));
  return text;
}

}  // namespace varnicle

#include "cli/utc_time.hpp"

#include <cstdio>

namespace varnicle {

std::optional<std::string> rfc3339_utc(std::chrono::sys_seconds instant) {
  using namespace std::chrono;
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{instant - day};
  const int year = static_cast<int>(date.year());
  if (year < 0 || year > 9999) {
    return std::nullopt;
  }
  char text[32];
  const int n = std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", year,
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
      static_cast<int>(time.seconds().count()));
  return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace varnicle

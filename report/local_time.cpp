#include "report/local_time.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>
#include <system_error>

#include "common/unicode.hpp"
#include "report/internal/messages.hpp"
#include "report/safe_display_text.hpp"

namespace varnicle {
namespace {

using report_messages::TIME_FAILURE_TEXT;

// Numbers above this are epoch milliseconds (as seconds: 2286-11-20).
constexpr double MILLISECOND_THRESHOLD = 10000000000.0;

// Well beyond year 9999 in either direction, yet far inside std::int64_t, so
// the cast below is defined; the calendar check after conversion is exact.
constexpr double EPOCH_SECONDS_BOUND = 1e12;

struct Instant {
  std::int64_t seconds = 0;  // whole seconds since the epoch; the fraction never shows
};

std::optional<Instant> instant_from_number(double seconds) {
  if (!std::isfinite(seconds)) {
    return std::nullopt;
  }
  if (seconds > MILLISECOND_THRESHOLD) {
    seconds /= 1000.0;
  }
  if (!(std::fabs(seconds) < EPOCH_SECONDS_BOUND)) {
    return std::nullopt;
  }
  double whole = std::floor(seconds);
  // nearbyint rounds a half to even under the default rounding mode; a fraction
  // that rounds up to a whole million microseconds carries into the second.
  const double micros = std::nearbyint((seconds - whole) * 1e6);
  if (micros >= 1e6) {
    whole += 1.0;
  }
  return Instant{static_cast<std::int64_t>(whole)};
}

std::optional<double> number_of(const JsonValue& value) {
  if (value.is_bool()) {
    return value.as_bool() ? 1.0 : 0.0;
  }
  if (value.is_double()) {
    return value.as_double();
  }
  const std::string& digits = value.as_integer().decimal;
  double out = 0.0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return out;
}

// Reads exactly `width` decimal digits at `pos`, advancing it.
std::optional<int> take_digits(std::string_view text, std::size_t& pos, std::size_t width) {
  if (text.size() - pos < width) {
    return std::nullopt;
  }
  int n = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    n = n * 10 + (c - '0');
  }
  pos += width;
  return n;
}

bool take_char(std::string_view text, std::size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// YYYY-MM-DD[(T| )HH:MM[:SS[.f{1,6}]][(+|-)HH:MM]]; no offset means UTC.
std::optional<Instant> instant_from_iso_text(std::string_view text) {
  using namespace std::chrono;
  std::size_t pos = 0;
  const auto year = take_digits(text, pos, 4);
  if (!year || !take_char(text, pos, '-')) {
    return std::nullopt;
  }
  const auto month = take_digits(text, pos, 2);
  if (!month || !take_char(text, pos, '-')) {
    return std::nullopt;
  }
  const auto day = take_digits(text, pos, 2);
  if (!day) {
    return std::nullopt;
  }
  const year_month_day date{std::chrono::year{*year},
                            std::chrono::month{static_cast<unsigned>(*month)},
                            std::chrono::day{static_cast<unsigned>(*day)}};
  if (*year < 1 || !date.ok()) {
    return std::nullopt;
  }

  int hour = 0;
  int minute = 0;
  int second = 0;
  int offset_minutes = 0;
  if (pos < text.size()) {
    if (!take_char(text, pos, 'T') && !take_char(text, pos, ' ')) {
      return std::nullopt;
    }
    const auto h = take_digits(text, pos, 2);
    if (!h || !take_char(text, pos, ':')) {
      return std::nullopt;
    }
    const auto m = take_digits(text, pos, 2);
    if (!m) {
      return std::nullopt;
    }
    hour = *h;
    minute = *m;
    if (take_char(text, pos, ':')) {
      const auto s = take_digits(text, pos, 2);
      if (!s) {
        return std::nullopt;
      }
      second = *s;
      if (take_char(text, pos, '.')) {
        std::size_t fraction_digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          ++pos;
          ++fraction_digits;
        }
        if (fraction_digits < 1 || fraction_digits > 6) {
          return std::nullopt;
        }
      }
    }
    if (pos < text.size()) {
      const char sign = text[pos];
      if (sign != '+' && sign != '-') {
        return std::nullopt;
      }
      ++pos;
      const auto oh = take_digits(text, pos, 2);
      if (!oh || !take_char(text, pos, ':')) {
        return std::nullopt;
      }
      const auto om = take_digits(text, pos, 2);
      if (!om || *oh > 23 || *om > 59) {
        return std::nullopt;
      }
      offset_minutes = (sign == '-' ? -1 : 1) * (*oh * 60 + *om);
    }
    if (pos != text.size()) {
      return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59) {
      return std::nullopt;
    }
  }

  const auto local = sys_days{date}.time_since_epoch() + hours{hour} + minutes{minute} +
                     seconds{second} - minutes{offset_minutes};
  return Instant{duration_cast<seconds>(local).count()};
}

// The one reading of a time value, for the description and for
// read_time_value alike: a number (true and false as 1 and 0) as epoch
// seconds or milliseconds, a text as ISO 8601 around white space. Nothing for
// null, the empty text, arrays and objects.
std::optional<Instant> instant_of(const JsonValue& value) {
  if (value.is_string()) {
    std::string text(trim_white_space(value.as_string()));
    if (!text.empty() && text.back() == 'Z') {
      text.pop_back();
      text += "+00:00";
    }
    return instant_from_iso_text(text);
  }
  if (value.is_null() || value.is_array() || value.is_object()) {
    return std::nullopt;
  }
  if (const auto seconds = number_of(value)) {
    return instant_from_number(*seconds);
  }
  return std::nullopt;
}

// The local calendar at one instant, in the zone in force at that instant.
struct LocalCalendar {
  std::tm fields{};
  std::string zone;  // the platform's name for the zone; empty when it gives none
  std::int64_t utc_offset_seconds = 0;  // local wall clock minus UTC
};

// Each platform's local-time calls, once. The zone is read afresh at every
// call, so a zone that changed since the last one counts.
#ifdef _WIN32
// Windows keeps the zone in the system, not in TZ, so both the calendar and the
// zone's name come from the system zone's rules for that year. The C runtime's
// localtime_s would follow a TZ variable instead (and covers only 1970-3000),
// and its _tzname is in the ANSI code page: a Korean system's "대한민국 표준시"
// would arrive as CP949 bytes. The wide names are taken and turned into UTF-8
// instead.
std::optional<LocalCalendar> to_local_calendar(std::int64_t seconds) {
  // FILETIME counts 100 ns ticks from 1601-01-01, the earliest instant it holds.
  constexpr std::int64_t SECONDS_FROM_1601_TO_1970 = 11644473600;
  constexpr std::int64_t TICKS_PER_SECOND = 10000000;
  constexpr std::int64_t LAST_SECOND_OF_9999 = 253402300799;  // 9999-12-31 23:59:59 UTC
  if (seconds < -SECONDS_FROM_1601_TO_1970 || seconds > LAST_SECOND_OF_9999) {
    return std::nullopt;
  }
  const auto to_file_time = [](std::int64_t ticks) {
    ULARGE_INTEGER v;
    v.QuadPart = static_cast<ULONGLONG>(ticks);
    return FILETIME{v.LowPart, v.HighPart};
  };
  const std::int64_t utc_ticks = (seconds + SECONDS_FROM_1601_TO_1970) * TICKS_PER_SECOND;
  const FILETIME utc_file = to_file_time(utc_ticks);
  SYSTEMTIME utc{};
  DYNAMIC_TIME_ZONE_INFORMATION system_zone{};
  TIME_ZONE_INFORMATION rules{};
  SYSTEMTIME wall{};
  FILETIME wall_file{};
  if (!::FileTimeToSystemTime(&utc_file, &utc) ||
      ::GetDynamicTimeZoneInformation(&system_zone) == TIME_ZONE_ID_INVALID ||
      !::GetTimeZoneInformationForYear(utc.wYear, &system_zone, &rules) ||
      !::SystemTimeToTzSpecificLocalTime(&rules, &utc, &wall) ||
      !::SystemTimeToFileTime(&wall, &wall_file)) {
    return std::nullopt;
  }
  // Daylight time is in force when the instant's offset is the daylight one
  // (a zone without daylight time has no daylight date).
  const ULARGE_INTEGER wall_ticks{{wall_file.dwLowDateTime, wall_file.dwHighDateTime}};
  const std::int64_t offset_minutes =
      (static_cast<std::int64_t>(wall_ticks.QuadPart) - utc_ticks) / (TICKS_PER_SECOND * 60);
  const bool daylight = rules.DaylightDate.wMonth != 0 &&
                        rules.DaylightBias != rules.StandardBias &&
                        offset_minutes == -(rules.Bias + rules.DaylightBias);
  if (wall.wYear > 9999) {  // the last UTC day of 9999, east of Greenwich
    return std::nullopt;
  }
  LocalCalendar local;
  local.fields.tm_year = wall.wYear - 1900;
  local.fields.tm_mon = wall.wMonth - 1;
  local.fields.tm_mday = wall.wDay;
  local.fields.tm_hour = wall.wHour;
  local.fields.tm_min = wall.wMinute;
  local.fields.tm_sec = wall.wSecond;
  local.fields.tm_isdst = daylight ? 1 : 0;
  local.zone = utf8_from_wide(daylight ? rules.DaylightName : rules.StandardName);
  local.utc_offset_seconds = offset_minutes * 60;
  return local;
}
#else
std::optional<LocalCalendar> to_local_calendar(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  LocalCalendar local;
  ::tzset();
  if (::localtime_r(&t, &local.fields) == nullptr) {
    return std::nullopt;
  }
  if (local.fields.tm_zone != nullptr) {
    local.zone = local.fields.tm_zone;
  }
  local.utc_offset_seconds = local.fields.tm_gmtoff;
  const long long year = static_cast<long long>(local.fields.tm_year) + 1900;
  if (year < 1 || year > 9999) {
    return std::nullopt;
  }
  return local;
}
#endif

// "YYYY-MM-DD HH:MM:SS"; the calendar's year is within 1..9999.
std::string wall_clock_text(const std::tm& fields) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d",
                              fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                              fields.tm_hour, fields.tm_min, fields.tm_sec);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string describe_instant(Instant instant) {
  const std::optional<LocalCalendar> local = to_local_calendar(instant.seconds);
  if (!local) {
    return std::string(TIME_FAILURE_TEXT);
  }
  std::string out = wall_clock_text(local->fields);
  out += " (";
  out += local->zone.empty() ? std::string_view("local") : std::string_view(local->zone);
  out += ')';
  return out;
}

}  // namespace

std::string describe_local_time(const JsonValue* value) {
  if (value == nullptr || value->is_null()) {
    return "-";
  }
  if (value->is_string() && value->as_string().empty()) {
    return "-";
  }
  if (value->is_array() || value->is_object()) {
    return display_form(*value);
  }
  const std::optional<Instant> instant = instant_of(*value);
  if (!instant) {
    return std::string(TIME_FAILURE_TEXT);
  }
  return describe_instant(*instant);
}

std::optional<std::chrono::sys_seconds> read_time_value(const JsonValue* value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  const std::optional<Instant> instant = instant_of(*value);
  // An instant the local calendar cannot hold shows as TIME_FAILURE_TEXT.
  if (!instant || !to_local_calendar(instant->seconds)) {
    return std::nullopt;
  }
  return std::chrono::sys_seconds(std::chrono::seconds(instant->seconds));
}

std::optional<std::string> local_wall_clock(std::chrono::system_clock::time_point instant) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch());
  const std::optional<LocalCalendar> local = to_local_calendar(seconds.count());
  if (!local) {
    return std::nullopt;
  }
  return wall_clock_text(local->fields);
}

std::optional<LocalTimeParts> local_time_parts(std::chrono::sys_seconds instant) {
  const std::optional<LocalCalendar> local = to_local_calendar(instant.time_since_epoch().count());
  if (!local) {
    return std::nullopt;
  }
  return LocalTimeParts{wall_clock_text(local->fields),
                        local->zone.empty() ? std::string("local") : local->zone,
                        std::chrono::seconds(local->utc_offset_seconds)};
}

std::string format_local_wall_clock(std::chrono::system_clock::time_point instant) {
  return local_wall_clock(instant).value_or(std::string(TIME_FAILURE_TEXT));
}

}  // namespace varnicle

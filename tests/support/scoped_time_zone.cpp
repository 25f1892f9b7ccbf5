#include "tests/support/scoped_time_zone.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "tests/support/text.hpp"

namespace varnicle::test {
namespace {

#ifdef _WIN32
// The zones the tests use, by their Windows names: the registry key of the
// zone, and its standard and daylight names as wine and an English Windows
// give them (a Korean Windows writes them in Korean), and the abbreviations
// glibc gives the same two. wine picks, of the Windows zones whose rules match
// TZ, the first it knows: Berlin's rules are also Central Europe's.
struct WindowsZone {
  std::string_view zone;
  std::string_view key;
  std::string_view standard_name;
  std::string_view daylight_name;
  std::string_view glibc_standard;
  std::string_view glibc_daylight;
};
constexpr WindowsZone WINDOWS_ZONES[] = {
    {"Asia/Seoul", "Korea Standard Time", "Korea Standard Time", "Korea Daylight Time", "KST",
     "KDT"},
    {"Europe/Berlin", "W. Europe Standard Time", "W. Europe Standard Time",
     "W. Europe Daylight Time", "CET", "CEST"},
    {"Europe/Berlin", "Central Europe Standard Time", "Central Europe Standard Time",
     "Central Europe Daylight Time", "CET", "CEST"},
    {"UTC", "UTC", "Coordinated Universal Time", "Coordinated Universal Time", "UTC", "UTC"},
    {"America/St_Johns", "Newfoundland Standard Time", "Newfoundland Standard Time",
     "Newfoundland Daylight Time", "NST", "NDT"},
};

std::string system_zone_key() {
  DYNAMIC_TIME_ZONE_INFORMATION info{};
  if (::GetDynamicTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID) {
    return "(unknown)";
  }
  return ascii_from_wide(info.TimeZoneKeyName);
}
#else
// The zone's compiled rules, where the C library looks for them (TZDIR, else
// the system's zoneinfo folder), must exist and be a zoneinfo file.
const std::string& installed(const std::string& zone) {
  const char* tzdir = std::getenv("TZDIR");
  const std::filesystem::path file =
      std::filesystem::path(tzdir != nullptr && *tzdir != '\0' ? tzdir : "/usr/share/zoneinfo") /
      zone;
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  if (!in.read(magic, sizeof magic) || std::string_view(magic, sizeof magic) != "TZif") {
    throw std::runtime_error("the time zone " + zone + " is not installed (no zoneinfo file " +
                             file.string() + "); install tzdata");
  }
  return zone;
}
#endif

}  // namespace

#ifdef _WIN32
ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
  const std::string system = system_zone_key();
  std::string keys;
  for (const WindowsZone& known : WINDOWS_ZONES) {
    if (known.zone == zone) {
      if (known.key == system) {
        return;
      }
      keys += std::string(keys.empty() ? "" : " or ") + std::string(known.key);
    }
  }
  if (keys.empty()) {
    throw std::runtime_error("no Windows zone is known for " + zone);
  }
  why_not_ =
      "needs the system zone " + keys + " (" + zone + "), and it is " + system +
      ": a Windows process cannot change its zone; under wine, start the tests with TZ=" + zone;
}

ScopedTimeZone::~ScopedTimeZone() = default;

std::string with_platform_zone_names(std::string_view text) {
  const std::string system = system_zone_key();
  std::string out(text);
  const auto replace = [&out](std::string_view glibc, std::string_view windows) {
    const std::string from = "(" + std::string(glibc) + ")";
    const std::string to = "(" + std::string(windows) + ")";
    for (std::size_t at = out.find(from); at != std::string::npos;
         at = out.find(from, at + to.size())) {
      out.replace(at, from.size(), to);
    }
  };
  // Each zone by the names of its key in force, else of its first key.
  for (const WindowsZone& known : WINDOWS_ZONES) {
    const WindowsZone* chosen = nullptr;
    for (const WindowsZone& other : WINDOWS_ZONES) {
      if (other.zone == known.zone && (chosen == nullptr || other.key == system)) {
        chosen = &other;
      }
    }
    if (chosen == &known) {
      replace(known.glibc_daylight, known.daylight_name);
      replace(known.glibc_standard, known.standard_name);
    }
  }
  return out;
}
#else
ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
  tz_.emplace("TZ", installed(zone));
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  tz_.reset();  // TZ as it was, before the C library reads it again
  ::tzset();
}

std::string with_platform_zone_names(std::string_view text) { return std::string(text); }
#endif

}  // namespace varnicle::test

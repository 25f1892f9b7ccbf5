#include "tests/support/scoped_time_zone.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <time.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace varnicle::test {
namespace {

#ifdef _WIN32
// The zones the tests use, by their Windows names: the registry key of the
// zone, and what its standard and daylight names are as wine and an English
// Windows give them (a Korean Windows writes them in Korean).
struct WindowsZone {
  std::string_view zone;
  std::wstring_view key;
};
constexpr WindowsZone kWindowsZones[] = {
    {"Asia/Seoul", L"Korea Standard Time"},
    {"Europe/Berlin", L"W. Europe Standard Time"},
    {"UTC", L"UTC"},
};

std::string system_zone_key() {
  DYNAMIC_TIME_ZONE_INFORMATION info{};
  if (::GetDynamicTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID) {
    return "(unknown)";
  }
  std::string out;
  for (const wchar_t* c = info.TimeZoneKeyName; *c != L'\0'; ++c) {
    out += *c < 0x80 ? static_cast<char>(*c) : '?';
  }
  return out;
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
  for (const WindowsZone& known : kWindowsZones) {
    if (known.zone != zone) {
      continue;
    }
    const std::string key(known.key.begin(), known.key.end());
    const std::string system = system_zone_key();
    if (system != key) {
      why_not_ = "needs the system zone " + key + " (" + zone + "), and it is " + system +
                 ": a Windows process cannot change its zone; under wine, start the tests " +
                 "with TZ=" + zone;
    }
    return;
  }
  throw std::runtime_error("no Windows zone is known for " + zone);
}

ScopedTimeZone::~ScopedTimeZone() = default;

std::string with_platform_zone_names(std::string_view text) {
  static constexpr std::string_view kNames[][2] = {
      {"(KST)", "(Korea Standard Time)"},
      {"(CEST)", "(W. Europe Daylight Time)"},
      {"(CET)", "(W. Europe Standard Time)"},
      {"(UTC)", "(Coordinated Universal Time)"},
  };
  std::string out(text);
  for (const auto& [glibc, windows] : kNames) {
    for (std::size_t at = out.find(glibc); at != std::string::npos;
         at = out.find(glibc, at + windows.size())) {
      out.replace(at, glibc.size(), windows);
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

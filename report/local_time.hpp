// Times in the user's local time: a time value from the reset-credit service,
// and the wall-clock form of an instant (the viewer's completion time). Both go
// through one conversion, which holds the platform's local-time calls.
//
// The service sends times as epoch seconds, epoch milliseconds (any number above
// 10,000,000,000) or ISO 8601 text ("2023-11-14T22:13:20Z", "2023-11-14", a
// text without offset being UTC). describe_local_time turns one into
// "YYYY-MM-DD HH:MM:SS (zone)" in the local zone in force at that instant, with
// the platform's zone name (standard or daylight, "local" when it has none).
// The local zone is read afresh at every call (tzset), so a changed TZ counts.
//
// Example:
//   describe_local_time(nullptr);                        // "-"
//   JsonValue t = JsonValue::integer(1700000000);
//   describe_local_time(&t);   // with TZ=Asia/Seoul: "2023-11-15 07:13:20 (KST)"
//   read_time_value(&t);       // 1700000000 s after the epoch, whatever the zone
//   format_local_wall_clock(std::chrono::system_clock::from_time_t(1741471503));
//                              // with TZ=Asia/Seoul: "2025-03-09 07:05:03"
//
// Thread-safety: reads only the process's time-zone settings; keeps no state.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace varnicle {

// Returns "-" for no value (nullptr), null and the empty text; the display form
// for an array or object; the local description for a number (true and false
// are 1 and 0) or an ISO 8601 text; the time-failure text ("시간 형식 해석
// 실패", report/internal/messages.hpp) for a text in no accepted form, a blank
// text, a non-finite number, an integer beyond binary64, and an instant the
// local-time conversion cannot represent (years outside 1..9999).
// Never throws except std::bad_alloc.
std::string describe_local_time(const JsonValue* value);

// Returns the instant `value` names, to the whole second that
// describe_local_time shows, read exactly as it reads it; std::nullopt
// wherever describe_local_time shows no local time ("-", a display form or
// TIME_FAILURE_TEXT): no value, null, the empty text, an array or object, a
// value in no accepted form, and an instant outside the local calendar's
// range. Never throws except std::bad_alloc.
std::optional<std::chrono::sys_seconds> read_time_value(const JsonValue* value);

// Returns `instant`, to the whole second below, as the local wall clock shows
// it: "YYYY-MM-DD HH:MM:SS", every field zero-padded, no zone name; the zone is
// read afresh as for describe_local_time. Returns the time-failure text when
// the local-time conversion cannot represent the instant (years outside 1..9999).
// Never throws except std::bad_alloc.
std::string format_local_wall_clock(std::chrono::system_clock::time_point instant);

// The same wall clock text as format_local_wall_clock, or std::nullopt where
// that shows the time-failure text, for callers that show something else then.
// Never throws except std::bad_alloc.
std::optional<std::string> local_wall_clock(std::chrono::system_clock::time_point instant);

// One instant's local time in parts, for forms that lay it out themselves.
struct LocalTimeParts {
  std::string wall_clock;           // as format_local_wall_clock: "YYYY-MM-DD HH:MM:SS"
  std::string zone;                 // as describe_local_time shows it: "KST", "local" for none
  std::chrono::seconds utc_offset;  // the wall clock minus UTC at that instant
};

// The parts of `instant`'s local time, or std::nullopt where
// format_local_wall_clock shows the time-failure text. Takes whole seconds, so
// every instant read_time_value gives is in range (a time_point of the system
// clock counts nanoseconds and ends in 2262). Never throws except
// std::bad_alloc.
std::optional<LocalTimeParts> local_time_parts(std::chrono::sys_seconds instant);

}  // namespace varnicle

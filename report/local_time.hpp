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
#include <string_view>

#include "common/json.hpp"

namespace varnicle {

// What a value that cannot be read as a time is shown as.
inline constexpr std::string_view TIME_FAILURE_TEXT = "시간 형식 해석 실패";

// Returns "-" for no value (nullptr), null and the empty text; the display form
// for an array or object; the local description for a number (true and false
// are 1 and 0) or an ISO 8601 text; TIME_FAILURE_TEXT for a text in no accepted
// form, a blank text, a non-finite number, an integer beyond binary64, and an
// instant the local-time conversion cannot represent (years outside 1..9999).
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
// read afresh as for describe_local_time. Returns TIME_FAILURE_TEXT when the
// local-time conversion cannot represent the instant (years outside 1..9999).
// Never throws except std::bad_alloc.
std::string format_local_wall_clock(std::chrono::system_clock::time_point instant);

}  // namespace varnicle

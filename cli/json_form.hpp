// --json: the check's result as one JSON object and one LF, written by
// Boost.JSON's serializer.
//
// Success:
//   {"available_count": 2, "credits": [{"status": "available", "title": "...",
//    "granted_at": "2025-03-01T00:00:00Z", "granted_at_epoch": 1740787200,
//    "granted_at_local_rfc3339": "2025-03-01T09:00:00+09:00",
//    "granted_at_local": "2025-03-01 09:00:00 (KST)",
//    "expires_at": ..., "expires_at_epoch": ..., "expires_at_local_rfc3339": ...,
//    "expires_at_local": ..., "expires_in_seconds": 1872000}],
//    "checked_at": "2025-03-10T07:00:00Z", "checked_at_epoch": 1741590000,
//    "checked_at_local_rfc3339": "2025-03-10T16:00:00+09:00"}
// Failure:
//   {"error": "<the failure's line>", "error_kind": "login", "checked_at": ..., ...}
//
// The figures are the report's (report/credit_fields.hpp, read_time_value):
// the count is a number when it is a 64-bit integer, null when null, else its
// safe display text; status and title are null when absent or null, else safe
// display text; an instant is RFC 3339 UTC to the whole second the report
// shows, or null; "_epoch" is the same instant in seconds since the epoch, and
// "_local_rfc3339" its local time with the zone's offset (rfc3339_local), or
// null; each "_local" member is the text the report's line shows
// after its label; expires_in_seconds is the expiry's whole second minus
// checked_at's, or null.
//
// Thread-safety: reads only its arguments and the process's time zone.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/check_failure.hpp"
#include "common/json.hpp"

namespace varnicle {

// The success object for `snapshot`, checked at `checked_at`.
std::string json_form(const JsonObject& snapshot, std::chrono::sys_seconds checked_at);

// The failure object for `message` (already safe display text) of `kind`,
// whose "error_kind" is failure_kind_name(kind).
std::string json_failure_form(std::string_view message, FailureKind kind,
                              std::chrono::sys_seconds checked_at);

}  // namespace varnicle

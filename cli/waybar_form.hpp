// --waybar: one line of JSON for a waybar custom module with
// "return-type": "json".
//
//   {"text": "2", "tooltip": "<the report>", "class": ["available", "expiring"],
//    "alt": "available"}
//
// text is the count when it is a 64-bit integer, else "?"; class is
// "available" (a count of 1 or more), "none" (0, or no integer) or "error" (a
// failed check, whose line is the tooltip, followed by its kind's name:
// "login", "network"...; or a command line that cannot run, followed by
// "usage"), plus "expiring" when an available credit expires within the
// warning window (or already has); alt is the first class. Waybar renders
// text and tooltip as Pango markup, so both are escaped: a title holding "<b>"
// or "&amp;" shows as written.
//
// Thread-safety: reads only its arguments and the process's time zone.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/check_failure.hpp"
#include "common/json.hpp"

namespace varnicle {

// The module's line for `snapshot`, checked at `checked_at`, ending in LF.
std::string waybar_form(const JsonObject& snapshot, std::chrono::sys_seconds checked_at,
                        std::chrono::hours warn_within);

// The module's line for a failed check of `kind` whose line is `message`,
// ending in LF.
std::string waybar_failure_form(std::string_view message, FailureKind kind);

// The module's line for a command line that cannot run, whose problem is
// `message`, ending in LF.
std::string waybar_usage_error_form(std::string_view message);

// `text` with Pango's five markup characters written as entities (&amp; &lt;
// &gt; &quot; &apos;), as g_markup_escape_text does.
std::string escape_pango_markup(std::string_view text);

}  // namespace varnicle

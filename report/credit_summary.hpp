// The report text a successful check shows: the available reset-credit count,
// then one block per credit (status, title, grant time, expiry time).
//
// The snapshot is read leniently. Each figure has a fixed order of keys and a
// fallback (a present key whose value is null still counts as present and hides
// later keys); a field of unexpected type is shown in its display form. Every
// value reaches the text through to_safe_display_text, the two times first
// through describe_local_time. The work is linear in the snapshot's size.
//
// Example:
//   render_credit_summary(JsonObject{});
//   // "사용 가능한 크레딧: 0\n\n크레딧: 없음"
//
// Thread-safety: reads only its argument and the process's time zone.
#pragma once

#include <string>

#include "common/json.hpp"

namespace varnicle {

// The report text, lines joined by LF, without a line end after the last line
// (white space at the very end is removed). Never fails for any snapshot
// content; only std::bad_alloc leaves it.
std::string render_credit_summary(const JsonObject& snapshot);

// Writes render_credit_summary(snapshot) and one LF to standard output
// (write_standard_output: a Windows console gets it as UTF-16).
void write_credit_summary(const JsonObject& snapshot);

}  // namespace varnicle

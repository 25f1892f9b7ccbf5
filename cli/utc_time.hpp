// Instants in RFC 3339's forms, UTC and local, for the machine-readable
// outputs.
//
// Example:
//   rfc3339_utc(std::chrono::sys_seconds(std::chrono::seconds(1700000000)));
//   // "2023-11-14T22:13:20Z"
//
// Thread-safety: pure functions.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace varnicle {

// "YYYY-MM-DDTHH:MM:SSZ"; nothing for an instant whose UTC year is outside
// 0000..9999, which RFC 3339 cannot write.
std::optional<std::string> rfc3339_utc(std::chrono::sys_seconds instant);

// "YYYY-MM-DDTHH:MM:SS+09:00": the local wall clock with the zone's offset at
// that instant ("-03:30", "+00:00"); the zone is read as for the report.
// Nothing where the report shows no local time, and for an offset that is no
// whole minute (a town's mean time before zones), which RFC 3339 cannot
// write.
std::optional<std::string> rfc3339_local(std::chrono::sys_seconds instant);

}  // namespace varnicle

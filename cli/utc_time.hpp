// Instants in RFC 3339's UTC form, for the machine-readable outputs.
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

}  // namespace varnicle

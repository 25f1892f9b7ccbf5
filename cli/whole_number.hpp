// A whole number given on a command line, as every program here reads one
// (varnicle-cli's --warn-within, varnicle-tray's --every and --warn-within):
// decimal digits only, no sign, no space, no unit, from 0 to a limit.
//
// Example:
//   whole_number_from("72", 999999);   // 72
//   whole_number_from("72h", 999999);  // std::nullopt
//
// Thread-safety: a pure function.
#pragma once

#include <optional>
#include <string_view>

namespace varnicle {

// `text` as a number from 0 to `limit`, or nothing for any other text.
std::optional<long long> whole_number_from(std::string_view text, long long limit);

}  // namespace varnicle

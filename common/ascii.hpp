// Tests of single ASCII characters, for the readers of protocol text (JSON
// escapes, percent-encoded URLs) that must agree on them.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>

namespace varnicle {

// The value (0 to 15) of the hexadecimal digit `c`, in either case; nothing
// for any other character.
constexpr std::optional<int> hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return std::nullopt;
}

}  // namespace varnicle

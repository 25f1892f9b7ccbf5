// Single ASCII characters, for the readers of protocol text (JSON escapes,
// percent-encoded URLs, host names and proxy settings) that must agree on them.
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

// `c` in lower case when it is an ASCII capital letter; any other byte as it is
// (no locale, so a UTF-8 sequence is never touched).
constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace varnicle

// The report's UTF-8 bytes as Qt counts them: lengths in int, positions in
// UTF-16 units.
//
// The report area keeps its text as UTF-8 and hands one line at a time to
// Qt's text layout, which counts UTF-16 units in an int. Every crossing
// between the two goes through these functions, so that a position never
// lands inside a character on either side.
//
// Thread-safety: pure functions over their arguments.
#pragma once

#include <QString>
#include <climits>
#include <cstddef>
#include <string_view>

namespace varnicle {

// `n` as an int, the most Qt takes, for a length that may not fit.
constexpr int clamp_to_int(std::size_t n) noexcept {
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// `bytes` decoded (invalid bytes as U+FFFD), up to INT_MAX bytes of it.
QString qstring_of(std::string_view bytes);

// UTF-16 position (as QTextLayout counts) of byte `bytes` of `line`. Each byte
// of an ill-formed sequence counts one unit, as QString::fromUtf8 turns it into
// a U+FFFD of its own.
int utf16_position(std::string_view line, std::size_t bytes);

// Byte offset in `line` of UTF-16 position `units`, on a code point boundary
// (a position inside a surrogate pair gives the end of its code point).
std::size_t utf8_offset(std::string_view line, int units);

}  // namespace varnicle

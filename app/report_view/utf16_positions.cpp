#include "app/report_view/utf16_positions.hpp"

#include <algorithm>

#include "common/unicode.hpp"

namespace varnicle {
namespace {

// Bytes of the character at the start of non-empty `rest` as QString::fromUtf8
// decodes it: a well-formed code point whole, and every byte of anything else
// (a byte 0xF8 to 0xFF, an overlong or cut-off form, a stray continuation
// byte) as one U+FFFD of its own. decode_code_point takes a surrogate's
// three-byte form whole, which Qt does not.
std::size_t utf8_sequence_length(std::string_view rest) {
  char32_t cp = 0;
  const std::size_t n = decode_code_point(rest, cp);
  return cp >= 0xD800 && cp <= 0xDFFF ? 1 : n;
}

}  // namespace

QString qstring_of(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), clamp_to_int(bytes.size()));
}

int utf16_position(std::string_view line, std::size_t bytes) {
  int units = 0;
  std::size_t i = 0;
  while (i < bytes && i < line.size()) {
    const std::size_t n = utf8_sequence_length(line.substr(i));
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

std::size_t utf8_offset(std::string_view line, int units) {
  std::size_t i = 0;
  while (units > 0 && i < line.size()) {
    const std::size_t n = utf8_sequence_length(line.substr(i));
    units -= n == 4 ? 2 : 1;
    i = std::min(i + n, line.size());
  }
  return i;
}

}  // namespace varnicle

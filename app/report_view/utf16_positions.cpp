#include "app/report_view/utf16_positions.hpp"

#include <algorithm>

namespace varnicle {
namespace {

// Lengths of one code point's UTF-8 form, judged by its first byte. A stray
// continuation byte counts as one, as QString::fromUtf8 turns it into U+FFFD.
std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead >= 0xF0) {
    return 4;
  }
  if (lead >= 0xE0) {
    return 3;
  }
  if (lead >= 0xC0) {
    return 2;
  }
  return 1;
}

}  // namespace

QString qstring_of(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), clamp_to_int(bytes.size()));
}

int utf16_position(std::string_view line, std::size_t bytes) {
  int units = 0;
  std::size_t i = 0;
  while (i < bytes && i < line.size()) {
    const std::size_t n = utf8_sequence_length(static_cast<unsigned char>(line[i]));
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

std::size_t utf8_offset(std::string_view line, int units) {
  std::size_t i = 0;
  while (units > 0 && i < line.size()) {
    const std::size_t n = utf8_sequence_length(static_cast<unsigned char>(line[i]));
    units -= n == 4 ? 2 : 1;
    i = std::min(i + n, line.size());
  }
  return i;
}

}  // namespace varnicle

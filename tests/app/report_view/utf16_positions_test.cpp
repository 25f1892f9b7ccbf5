// Positions between the report's UTF-8 and Qt's UTF-16: every character
// boundary maps both ways, and no position lands inside a character.
#include "app/report_view/utf16_positions.hpp"

#include <gtest/gtest.h>

#include <QString>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/unicode.hpp"

namespace varnicle::test {
namespace {

TEST(Utf16PositionsTest, EveryCharacterBoundaryMapsBothWays) {
  struct Case {
    std::string_view name;
    std::string line;
  };
  const Case cases[] = {
      {"empty", ""},
      {"ascii", "credits: 2"},
      {"hangul", "사용 가능한"},
      {"an emoji outside the Basic Multilingual Plane", "a😀b😀"},
      {"a letter and its combining mark", "e\u0301!"},
      {"a stray continuation byte", "a\x80가"},
      // Each byte that starts no sequence is a U+FFFD of its own to Qt.
      {"the bytes 0xF8 to 0xFF", "a\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF가"},
      {"0xF8 to 0xFF before continuation bytes",
       "\xF8\x88\x80\x80\x80"
       "b\xFC\x84\x80\x80\x80\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80😀"},
      {"an overlong form",
       "\xC0\x80\xF0\x80\x80\x80"
       "a"},
      {"a sequence cut off", "\xF0\x9F\x98가\xE0"},
      {"a surrogate's form",
       "a\xED\xA0\x80"
       "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At every byte that starts a code point, the position is the length of
    // what Qt decodes from the bytes before it.
    for (std::size_t byte = 0; byte <= c.line.size(); ++byte) {
      if (byte < c.line.size() && is_utf8_continuation_byte(c.line[byte])) {
        continue;
      }
      const auto units =
          static_cast<int>(qstring_of(std::string_view(c.line).substr(0, byte)).size());
      EXPECT_EQ(utf16_position(c.line, byte), units) << byte;
      EXPECT_EQ(utf8_offset(c.line, units), byte) << byte;
    }
    const QString decoded = qstring_of(c.line);
    EXPECT_EQ(utf16_position(c.line, c.line.size()), decoded.size());
    EXPECT_EQ(utf8_offset(c.line, static_cast<int>(decoded.size())), c.line.size());
    EXPECT_EQ(utf8_offset(c.line, static_cast<int>(decoded.size()) + 5), c.line.size());
  }
}

TEST(Utf16PositionsTest, APositionInsideASurrogatePairIsTheEndOfItsCharacter) {
  const std::string line = "😀a";
  EXPECT_EQ(utf8_offset(line, 1), 4u);
  // Half way through the emoji's bytes: the emoji is counted whole.
  EXPECT_EQ(utf16_position(line, 2), 2);
}

TEST(Utf16PositionsTest, LengthsPastWhatQtCountsAreCutToTheLargestInt) {
  EXPECT_EQ(clamp_to_int(0), 0);
  EXPECT_EQ(clamp_to_int(INT_MAX), INT_MAX);
  EXPECT_EQ(clamp_to_int(static_cast<std::size_t>(INT_MAX) + 1), INT_MAX);
  EXPECT_EQ(clamp_to_int(SIZE_MAX), INT_MAX);
}

}  // namespace
}  // namespace varnicle::test

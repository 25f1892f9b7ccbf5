#include "report/safe_display_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/check_failure.hpp"
#include "common/json.hpp"
#include "common/unicode.hpp"
#include "report/credit_summary.hpp"
#include "tests/support/text.hpp"

namespace varnicle::test {
namespace {

struct Case {
  std::string_view name;
  std::string json;  // the value, as JSON text
  std::string expected;
};

void expect_all(const std::vector<Case>& cases, std::string (*render)(const JsonValue&)) {
  for (const auto& c : cases) {
    EXPECT_EQ(render(parse_json(c.json)), c.expected) << c.name << ": " << c.json;
  }
}

TEST(DisplayForm, ShowsScalarsAsTheirReadableForm) {
  expect_all(
      {
          {"null", "null", "None"},
          {"true", "true", "True"},
          {"false", "false", "False"},
          {"integer", "3", "3"},
          {"minus zero integer", "-0", "0"},
          {"big integer", "-123456789012345678901234567890", "-123456789012345678901234567890"},
          {"text unquoted", R"("it's")", "it's"},
          {"floating three", "3.0", "3.0"},
          {"half", "0.5", "0.5"},
          {"floating hundred", "1e2", "100.0"},
          {"1e-4 positional", "0.0001", "0.0001"},
          {"small digits", "0.00012345", "0.00012345"},
          {"1.5e15 positional", "1.5e15", "1500000000000000.0"},
          {"largest positional", "9999999999999998.0", "9999999999999998.0"},
          {"zero", "0.0", "0.0"},
          {"negative zero", "-0.0", "-0.0"},
          {"1e16 exponent form", "1e16", "1e+16"},
          {"1e-5 exponent form", "0.00001", "1e-05"},
          {"long mantissa", "123456789012345678.0", "1.2345678901234568e+17"},
          {"largest finite", "1.7976931348623157e308", "1.7976931348623157e+308"},
          {"smallest positive", "5e-324", "5e-324"},
          {"negative exponent form", "-2.5e-7", "-2.5e-07"},
          {"shortest digits", "0.1", "0.1"},
          {"overflow to infinity", "1e400", "inf"},
          {"negative infinity", "-1e400", "-inf"},
      },
      display_form);
  EXPECT_EQ(display_form(JsonValue(std::numeric_limits<double>::quiet_NaN())), "nan");
}

TEST(DisplayForm, WritesArraysAndObjectsAsLiterals) {
  expect_all(
      {
          {"text with LF is escaped", R"(["a\nb"])", R"(['a\nb'])"},
          {"apostrophe picks quotation marks", R"(["it's"])", R"(["it's"])"},
          {"both quotes escape the apostrophe", R"(["it's \"q\""])", R"(['it\'s "q"'])"},
          {"backslash doubled", R"(["a\\b"])", R"(['a\\b'])"},
          {"tab and CR", R"(["\t\r"])", R"(['\t\r'])"},
          {"scalars", "[null, true, 1.0]", "[None, True, 1.0]"},
          {"empty array", "[]", "[]"},
          {"empty object", "{}", "{}"},
          {"object", R"({"k": "v"})", R"({'k': 'v'})"},
          {"nested", R"({"a": [1, {"b": []}], "c'": {}})", R"({'a': [1, {'b': []}], "c'": {}})"},
          {"member order and repeated key", R"({"z": 1, "a": 2, "z": 3})", "{'z': 3, 'a': 2}"},
          {"non-printable escapes", R"(["\u0000\u007f\u00a0\u2028\ue000\udb40\udc01"])",
           R"(['\x00\x7f\xa0\u2028\ue000\U000e0001'])"},
          {"unpaired surrogate escaped", R"(["\ud800x"])", R"(['\ud800x'])"},
          {"printable non-ASCII copied", R"(["한é😀"])", "['한é😀']"},
      },
      display_form);
}

TEST(DisplayForm, OfAFailureIsItsMessage) {
  EXPECT_EQ(display_form(CheckFailure("줄\n바꿈")), "줄\n바꿈");
}

TEST(SafeDisplayText, MakesOneCleanLine) {
  expect_all(
      {
          {"empty", R"("")", ""},
          {"CR LF", R"("a\r\nb")", "a  b"},
          {"LF only", R"("\n")", " "},
          {"tab", R"("\t")", " "},
          {"controls and formats", R"("\u0000\u0085\ufeff\u000b")", repeat(utf8(0xFFFD), 4)},
          {"spaces and private use stay", R"("\u00a0\u3000\ue000")",
           utf8(0xA0) + utf8(0x3000) + utf8(0xE000)},
          {"joiner replaced, variation selector kept", R"("\ud83d\udc69\u200d\ud83d\udcbb\ufe0f")",
           "\xF0\x9F\x91\xA9" + utf8(0xFFFD) + "\xF0\x9F\x92\xBB" + utf8(0xFE0F)},
          {"unpaired surrogate replaced", R"("a\ud800b")", "a" + utf8(0xFFFD) + "b"},
          {"literal escape leaves no LF", R"(["a\nb"])", R"(['a\nb'])"},
          {"null", "null", "None"},
          {"float", "-0.0", "-0.0"},
      },
      to_safe_display_text);
  EXPECT_EQ(to_safe_display_text(CheckFailure("첫 줄\n둘째 줄")), "첫 줄 둘째 줄");
}

// Every code point at which Unicode's line breaking (classes BK, CR, LF, NL) or
// Qt's text layout, painter or text document starts a new line.
TEST(SafeDisplayText, LeavesNoCodePointThatBreaksALine) {
  const std::string space = " ";
  const std::string replaced = utf8(0xFFFD);
  struct BreakCase {
    std::string_view name;
    char32_t code_point;
    std::string expected;
  };
  const std::vector<BreakCase> cases = {
      {"LF", 0x000A, space},
      {"CR", 0x000D, space},
      {"LINE SEPARATOR (Zl)", 0x2028, space},
      {"PARAGRAPH SEPARATOR (Zp)", 0x2029, space},
      {"noncharacter Qt's text document opens a frame at", 0xFDD0, space},
      {"noncharacter Qt's text document closes a frame at", 0xFDD1, space},
      {"VT is a control", 0x000B, replaced},
      {"FF is a control", 0x000C, replaced},
      {"NEL is a control", 0x0085, replaced},
      {"file separator is a control", 0x001C, replaced},
      {"record separator is a control", 0x001E, replaced},
      {"the next noncharacter breaks nothing", 0xFDD2, utf8(0xFDD2)},
      {"object replacement character breaks nothing", 0xFFFC, utf8(0xFFFC)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "A" + utf8(c.code_point) + "B";
    EXPECT_EQ(to_safe_display_text(JsonValue(text)), "A" + c.expected + "B");
    EXPECT_EQ(to_safe_display_text(CheckFailure(text)), "A" + c.expected + "B");
    EXPECT_EQ(safe_display_text_of(text), "A" + c.expected + "B");
  }
  // Inside an array or object the separators are escaped, as every
  // non-printable code point is, so no break reaches the safe text either.
  EXPECT_EQ(to_safe_display_text(parse_json(R"(["\u2028\u2029\ufdd0"])")),
            R"(['\u2028\u2029\ufdd0'])");
}

// A title cannot forge a report line of its own.
TEST(SafeDisplayText, KeepsAForgedLineInsideItsReportLine) {
  const JsonValue snapshot = parse_json(R"({"availableCount": 1, "credits": [
      {"status": "available", "title": "A\u2028사용 가능한 크레딧: 999"}]})");
  const std::string report = render_credit_summary(snapshot.as_object());
  EXPECT_NE(report.find("\n제목: A 사용 가능한 크레딧: 999\n"), std::string::npos) << report;
  // LF is the report's only line break: no separator, no control is left.
  std::size_t other_breaks = 0;
  for_each_code_point(report, [&](char32_t cp) {
    const bool control = classify_code_point(cp) == CodePointKind::kControlFormatSurrogate;
    if ((control && cp != U'\n') || cp == 0x2028 || cp == 0x2029 || cp == 0xFDD0 || cp == 0xFDD1) {
      ++other_breaks;
    }
  });
  EXPECT_EQ(other_breaks, 0u) << report;
  EXPECT_EQ(report.rfind("사용 가능한 크레딧: 1\n", 0), 0u) << report;
}

TEST(SafeDisplayText, CutsAtTwoHundredCodePoints) {
  const std::string ellipsis = utf8(0x2026);
  const std::string astral = "\xF0\x9F\x98\x80";
  struct CutCase {
    std::string_view name;
    std::string text;
    std::string expected;
  };
  const std::vector<CutCase> cases = {
      {"199 kept", repeat("a", 199), repeat("a", 199)},
      {"200 kept", repeat("a", 200), repeat("a", 200)},
      {"201 cut", repeat("a", 201), repeat("a", 199) + ellipsis},
      {"200 ending astral kept", repeat("a", 199) + astral, repeat("a", 199) + astral},
      {"201 of astral cut", repeat(astral, 201), repeat(astral, 199) + ellipsis},
      {"cut drops a combining mark", repeat("a", 199) + "e\xCC\x81", repeat("a", 199) + ellipsis},
      {"Hangul counted once each", repeat("한", 300), repeat("한", 199) + ellipsis},
  };
  for (const auto& c : cases) {
    const std::string got = to_safe_display_text(JsonValue(c.text));
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_LE(code_point_count(got), DISPLAY_TEXT_LIMIT) << c.name;
    EXPECT_EQ(safe_display_text_of(c.text), c.expected) << c.name;
  }
  // The length that decides the cut is the display form's: an array's literal form
  // is cut like any text.
  JsonArray many(100, JsonValue::integer(1));
  EXPECT_EQ(code_point_count(to_safe_display_text(JsonValue(many))), DISPLAY_TEXT_LIMIT);
}

}  // namespace
}  // namespace varnicle::test

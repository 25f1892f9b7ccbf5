#include "common/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnicle {
namespace {

struct RefusedCase {
  std::string_view name;
  std::string text;
};

TEST(ParseJson, RefusesEverythingButOneStrictValue) {
  const std::vector<RefusedCase> cases = {
      {"empty text", ""},
      {"white space only", " \t\r\n"},
      {"leading byte-order mark", "\xEF\xBB\xBF{}"},
      {"text after the value", "{} x"},
      {"second value", "1 2"},
      {"n_structure_close_unopened_array", "1]"},
      {"n_object_trailing_comma", R"({"a":1,})"},
      {"n_array_extra_comma", "[1,]"},
      {"n_object_trailing_comment", "{}/**/"},
      {"line comment", "[1]//x"},
      {"n_number_NaN", "NaN"},
      {"n_number_infinity", "Infinity"},
      {"n_number_minus_infinity", "-Infinity"},
      {"n_number_leading_zero", "012"},
      {"n_number_plus", "+1"},
      {"n_number_dot_only_fraction", "1."},
      {"n_string_single_quote", "['a']"},
      {"n_string_unescaped_tab", "[\"\t\"]"},
      {"n_string_invalid_escape", R"(["\x41"])"},
      {"surrogate escape outside a string", R"([\uD800])"},
      {"n_string_incomplete_surrogate_escape_invalid", R"(["\uD800\uD800\x"])"},
      {"n_string_1_surrogate_then_escape_u1", R"(["\uD800\u1"])"},
      {"surrogate escape in an unclosed string", R"(["\uD800)"},
      {"text after a string, then an unpaired surrogate", R"("x", "\udfaa", x")"},
      {"text after an object, then an unpaired surrogate", R"({}, "\ud800", 1")"},
      {"short \\u escape completed by the text after an unpaired surrogate", R"(["\u20\ude0028"])"},
      {"n_structure_unclosed_array", "[1"},
      {"n_object_missing_colon", R"({"a" 1})"},
      {"n_object_non_string_key", "{1:1}"},
      {"n_structure_form_feed_as_space", "\f[]"},
      {"non-breaking space as white space", "\xC2\xA0[]"},
      {"too deep: 513 arrays", std::string(513, '[') + std::string(513, ']')},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(parse_json(c.text), JsonSyntaxError) << c.name;
  }
}

TEST(ParseJson, AcceptsValuesWithJsonWhiteSpaceAround) {
  const std::vector<std::string> cases = {
      " \t\r\n{} \t\r\n",
      "null",
      "true",
      "false",
      "0",
      "-0",
      "\"\"",
      "[]",
      std::string(512, '[') + std::string(512, ']'),
      R"(["\uD83D\uDE00"])",  // a pair joins into one code point
      "[1e400, -1e400, 1e-400]",
  };
  for (const auto& text : cases) {
    EXPECT_NO_THROW(parse_json(text)) << text;
  }
}

TEST(ParseJson, KeepsIntegersExactlyAndNormalisesMinusZero) {
  const std::string big = "123456789012345678901234567890123456789012345678901234567890";
  const JsonValue array = parse_json("[" + big + ", -" + big + ", -0, 0, 9007199254740993]");
  const auto& a = array.as_array();
  ASSERT_EQ(a.size(), 5U);
  EXPECT_EQ(a[0].as_integer().decimal, big);
  EXPECT_EQ(a[1].as_integer().decimal, "-" + big);
  EXPECT_EQ(a[2].as_integer().decimal, "0");
  EXPECT_EQ(a[3].as_integer().decimal, "0");
  EXPECT_EQ(a[4].as_integer().decimal, "9007199254740993");
}

TEST(ParseJson, ConvertsOtherNumbersToTheNearestDouble) {
  struct Case {
    std::string_view text;
    double expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"1.0", 1.0},
      {"1e2", 100.0},
      {"-0.0", -0.0},
      {"999999999999999.9", 999999999999999.875},
      {"2.4703282292062328e-324", 5e-324},
      {"0.1", 0.1},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      // Out of range only just, or only after the digits are counted: which
      // way a number left the range must not depend on how it is written.
      {"1.7976931348623159e308", inf},
      {"-1.7976931348623159e308", -inf},
      {"2e-324", 0.0},
      {"-2e-324", -0.0},
      {"0.00000000000000000001e330", inf},
      {"123456789012345678901234567890e-360", 0.0},
      {"-123456789012345678901234567890.5e300", -inf},
  };
  for (const auto& c : cases) {
    const JsonValue v = parse_json(c.text);
    ASSERT_TRUE(v.is_double()) << c.text;
    EXPECT_EQ(v.as_double(), c.expected) << c.text;
    EXPECT_EQ(std::signbit(v.as_double()), std::signbit(c.expected)) << c.text;
  }
}

TEST(ParseJson, RepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
  const JsonValue v = parse_json(R"({"b": 1, "a": 2, "b": 3, "B": 4})");
  const JsonObject& o = v.as_object();
  ASSERT_EQ(o.size(), 3U);
  EXPECT_EQ(o.members()[0].key, "b");
  EXPECT_EQ(o.members()[0].value.as_integer().decimal, "3");
  EXPECT_EQ(o.members()[1].key, "a");
  EXPECT_EQ(o.members()[2].key, "B");  // keys compare case and all
}

TEST(ParseJson, TellsAnAbsentKeyFromANullOne) {
  const JsonValue v = parse_json(R"({"present": null})");
  const JsonObject& o = v.as_object();
  ASSERT_NE(o.find("present"), nullptr);
  EXPECT_TRUE(o.find("present")->is_null());
  EXPECT_EQ(o.find("absent"), nullptr);
}

TEST(ParseJson, LargeObjectsKeepOrderFoldRepeatsAndLookUp) {
  std::string text = "{";
  constexpr int KEYS = 100000;
  for (int i = 0; i < KEYS; ++i) {
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  }
  text += R"("k5":"again"})";
  const JsonValue v = parse_json(text);
  const JsonObject& o = v.as_object();
  ASSERT_EQ(o.size(), static_cast<std::size_t>(KEYS));
  EXPECT_EQ(o.members()[5].value.as_string(), "again");
  EXPECT_EQ(o.members()[KEYS - 1].key, "k99999");
  ASSERT_NE(o.find("k77777"), nullptr);
  EXPECT_EQ(o.find("k77777")->as_integer().decimal, "77777");
  EXPECT_EQ(o.find("k100000"), nullptr);
}

// An object folds its repeated keys one way when it has a few members and
// another (a hash map) above: objects of every size around that switch, with a
// key repeated at the start, one at the end and one three times, must read as
// the same object built one member at a time.
TEST(ParseJson, FoldsRepeatedKeysAlikeInObjectsOfEverySize) {
  for (std::size_t distinct = 1; distinct <= 24; ++distinct) {
    std::vector<std::size_t> order(distinct);
    for (std::size_t i = 0; i < distinct; ++i) {
      order[i] = i;
    }
    order.insert(order.end(), {0, distinct - 1, distinct / 2, distinct / 2});
    std::string text = "{";
    JsonObject expected;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::string key = "k" + std::to_string(order[i]);
      text += (i == 0 ? "\"" : ",\"") + key + "\":" + std::to_string(i);
      expected.insert_or_assign(key, JsonValue::integer(i));
    }
    text += "}";
    SCOPED_TRACE(text);
    const JsonValue v = parse_json(text);
    EXPECT_EQ(v.as_object().size(), distinct);
    EXPECT_TRUE(v.as_object() == expected);
  }
}

TEST(ParseJson, DecodesEscapesToUtf8) {
  const JsonValue v = parse_json(R"(["a\nb\u00e9\uD83D\uDE00\/\"\\", "\u0000"])");
  EXPECT_EQ(v.as_array()[0].as_string(), "a\nb\xC3\xA9\xF0\x9F\x98\x80/\"\\");
  EXPECT_EQ(v.as_array()[1].as_string(), std::string(1, '\0'));
}

TEST(ParseJson, KeepsAnUnpairedEscapedSurrogateAsOneCodePoint) {
  struct Case {
    std::string_view name;
    std::string_view json;
    std::vector<char32_t> code_points;
  };
  const std::vector<Case> cases = {
      {"i_string_1st_surrogate_but_2nd_missing", R"(["\uDADA"])", {0xDADA}},
      {"i_string_lone_second_surrogate", R"(["\uDFAA"])", {0xDFAA}},
      {"i_string_invalid_lonely_surrogate", R"(["\ud800"])", {0xD800}},
      {"i_string_inverted_surrogates_U+1D11E", R"(["\uDd1e\uD834"])", {0xDD1E, 0xD834}},
      {"lone then pair", R"(["a\uD800\uD800\uDC00b"])", {U'a', 0xD800, 0x10000, U'b'}},
      {"lone then ordinary escape", R"(["\uD800\u0041\n"])", {0xD800, U'A', U'\n'}},
      {"escaped backslash is no escape", R"(["\\uD800"])", {U'\\', U'u', U'D', U'8', U'0', U'0'}},
  };
  for (const auto& c : cases) {
    const JsonValue v = parse_json(c.json);
    std::vector<char32_t> seen;
    for_each_code_point(v.as_array().at(0).as_string(), [&](char32_t cp) { seen.push_back(cp); });
    EXPECT_EQ(seen, c.code_points) << c.name;
  }
  const JsonValue keyed = parse_json(R"({"\uDC00": 1, "\uDC00": 2})");
  ASSERT_EQ(keyed.as_object().size(), 1U);
  EXPECT_EQ(keyed.as_object().members()[0].key, "\xED\xB0\x80");
  EXPECT_EQ(keyed.as_object().members()[0].value.as_integer().decimal, "2");
}

// One character of a JSON string: as the text spells it and as the value holds it.
struct Piece {
  std::string spelled;
  std::string held;
};

// A string of pieces with some pieces put in between; each insertion goes
// before the piece at its position (at pieces.size(): at the end), in order.
struct Spelled {
  std::string text;  // without the quotes
  std::string held;
};
Spelled spell(const std::vector<Piece>& pieces,
              const std::vector<std::pair<std::size_t, const Piece*>>& insertions) {
  Spelled out;
  auto next = insertions.begin();
  for (std::size_t at = 0; at <= pieces.size(); ++at) {
    for (; next != insertions.end() && next->first == at; ++next) {
      out.text += next->second->spelled;
      out.held += next->second->held;
    }
    if (at < pieces.size()) {
      out.text += pieces[at].spelled;
      out.held += pieces[at].held;
    }
  }
  return out;
}

// The reader feeds Boost the text in slices that end just before each unpaired
// surrogate escape, and while the parser waits inside the string it adds that
// code point itself. Such escapes go here at every place of a string value and
// of a key: right after the opening quote and before the closing one, after
// plain text, raw UTF-8, an escaped quote or backslash, an escape whose decoded
// text Boost holds in a buffer of its own, a proper pair, and next to each
// other; and around the 4096 bytes at which Boost hands a long escaped string
// over in parts. Every reading must equal the value built directly.
// It catches a cut out of step with the parser: a scanner that loses track of
// where a string ends after an escaped quote (the escape then reaches Boost,
// which refuses the text), a code point put before text that Boost decoded
// ahead of the cut but had not handed over, or one that is lost or lands in
// the neighbouring string or key. (parse_json takes the whole text at once, so
// there is no caller's split to grind as well.)
TEST(ParseJson, AnUnpairedSurrogateEscapeAnywhereInAStringLandsInItsPlace) {
  std::vector<Piece> mixed;
  for (const char c : std::string_view("0123456789abcdefghij")) {
    mixed.push_back({std::string(1, c), std::string(1, c)});  // a run longer than 16 bytes
  }
  const std::vector<Piece> others = {
      {R"(\n)", "\n"},
      {R"(\")", "\""},
      {R"(\\)", "\\"},
      {R"(\/)", "/"},
      {R"(\u00e9)", "\xC3\xA9"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xED\x95\x9C", "\xED\x95\x9C"},
      {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"x", "x"},
  };
  mixed.insert(mixed.end(), others.begin(), others.end());
  std::vector<Piece> long_escaped = {{R"(\t)", "\t"}};
  long_escaped.resize(4200, Piece{"y", "y"});

  const Piece high{R"(\ud800)", "\xED\xA0\x80"};
  const Piece high_upper{R"(\uDBFF)", "\xED\xAF\xBF"};
  const Piece low{R"(\uDFFF)", "\xED\xBF\xBF"};

  const auto expect_read_as = [](const std::string& text, const JsonValue& expected) {
    SCOPED_TRACE(text);
    try {
      EXPECT_TRUE(parse_json(text) == expected);
    } catch (const JsonSyntaxError& e) {
      ADD_FAILURE() << "refused: " << e.what();
    }
  };
  const auto check = [&](const std::vector<Piece>& pieces,
                         const std::vector<std::pair<std::size_t, const Piece*>>& insertions) {
    const Spelled s = spell(pieces, insertions);
    expect_read_as(R"(["before", ")" + s.text + R"(", "after"])",
                   JsonArray{"before", s.held, "after"});
    expect_read_as(R"({"before": "a", ")" + s.text + R"(": true, "after": 2})",
                   JsonObject({{"before", "a"}, {s.held, true}, {"after", JsonValue::integer(2)}}));
  };

  for (std::size_t at = 0; at <= mixed.size(); ++at) {
    for (const Piece* escape : {&high, &high_upper, &low}) {
      check(mixed, {{at, escape}});
    }
    // Two of them that never form a pair: a low one, then a high one at the
    // same place or later.
    for (std::size_t later = at; later <= mixed.size(); ++later) {
      check(mixed, {{at, &low}, {later, &high}});
    }
  }
  for (std::size_t at = 4080; at <= 4110; ++at) {
    check(long_escaped, {{at, &high}});
  }
}

TEST(IsValidUtf8, RefusesEveryIllFormedSequence) {
  struct Case {
    std::string_view name;
    std::string_view bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"empty", "", true},
      {"ASCII", "abc", true},
      {"Hangul", "\xED\x95\x9C", true},
      {"astral", "\xF0\x9F\x98\x80", true},
      {"last scalar U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"byte-order mark", "\xEF\xBB\xBF", true},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"encoded surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"cut off", "\xE2\x82", false},
      {"lone continuation", "\x80", false},
      {"invalid byte", "\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
  }
}

}  // namespace
}  // namespace varnicle

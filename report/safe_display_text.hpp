// How values from outside the program are shown: the display form, and the
// safe display text that the window actually prints.
//
// The display form is the text a JSON value "reads as": text unchanged, an
// integer in decimal, a floating value in its shortest round-trip digits (2.0,
// 1e+16, 5e-324), True/False/None, and arrays and objects in a bracketed
// literal form whose texts are quoted and escaped. The safe display text is
// that form made into one bounded line: CR, LF, TAB and every other code point
// that a text layout breaks a line at (U+2028, U+2029, U+FDD0, U+FDD1) become
// spaces; every other control, format or surrogate code point becomes U+FFFD;
// anything longer than DISPLAY_TEXT_LIMIT code points is cut to 199 of them and
// U+2026.
//
// Example:
//   to_safe_display_text(parse_json(R"(["a\nb"])"));   // "['a\\nb']"
//   to_safe_display_text(CheckFailure("줄\n바꿈"));       // "줄 바꿈"
//
// Thread-safety: pure functions; they never fail except for std::bad_alloc.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/check_failure.hpp"
#include "common/json.hpp"

namespace varnicle {

// The greatest length of a safe display text, in code points.
inline constexpr std::size_t DISPLAY_TEXT_LIMIT = 200;

// The display form of `value`; any length.
std::string display_form(const JsonValue& value);
// A failure's display form is its message, unchanged.
std::string display_form(const CheckFailure& failure);

// One line of at most DISPLAY_TEXT_LIMIT code points, free of line breaks, TAB
// and Cc, Cf and Cs code points, made from the display form.
std::string to_safe_display_text(const JsonValue& value);
std::string to_safe_display_text(const CheckFailure& failure);
// What to_safe_display_text gives for a JSON text holding `text` (valid UTF-8),
// without making the value: for text the program made or was handed.
std::string safe_display_text_of(std::string_view text);

}  // namespace varnicle

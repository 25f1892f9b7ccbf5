#include "report/safe_display_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

#include "common/unicode.hpp"

namespace varnicle {
namespace {

void append_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::signbit(value)) {
    out += '-';
  }
  value = std::fabs(value);
  if (std::isinf(value)) {
    out += "inf";
    return;
  }
  if (value == 0.0) {
    out += "0.0";
    return;
  }
  // Shortest round-trip digits in scientific layout, "d[.ddd]e±x": the digits
  // and the exponent are then laid out positionally or not by our own rule.
  std::array<char, 32> buf{};
  const auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  (void)ec;  // 32 bytes always hold a binary64 in scientific form
  const std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  const auto e_at = sci.find('e');
  std::string digits;
  digits.reserve(17);
  for (const char c : sci.substr(0, e_at)) {
    if (c != '.') {
      digits += c;
    }
  }
  int exponent = 0;
  const auto exp_text = sci.substr(e_at + 1);
  std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0),
                  exp_text.data() + exp_text.size(), exponent);

  if (exponent >= -4 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
      return;
    }
    const auto int_len = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, int_len);
      out += '.';
      out.append(digits, int_len);
    }
    return;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += exponent < 0 ? "e-" : "e+";
  const int magnitude = std::abs(exponent);
  if (magnitude < 10) {
    out += '0';
  }
  out += std::to_string(magnitude);
}

void append_escape(std::string& out, char marker, char32_t cp, int width) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '\\';
  out += marker;
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) {
    out += HEX[(cp >> shift) & 0xF];
  }
}

// A text inside an array or object: quoted, with backslash escapes for the
// quote, the backslash and every non-printable code point.
void append_literal_text(std::string& out, std::string_view text) {
  const bool has_apostrophe = text.find('\'') != std::string_view::npos;
  const bool has_quote = text.find('"') != std::string_view::npos;
  const char quote = has_apostrophe && !has_quote ? '"' : '\'';
  out += quote;
  for_each_code_point(text, [&](char32_t cp) {
    switch (cp) {
      case U'\\':
        out += "\\\\";
        return;
      case U'\t':
        out += "\\t";
        return;
      case U'\n':
        out += "\\n";
        return;
      case U'\r':
        out += "\\r";
        return;
      default:
        break;
    }
    if (cp == static_cast<char32_t>(quote)) {
      out += '\\';
      out += quote;
      return;
    }
    if (cp < 0x80 && cp >= 0x20 && cp != 0x7F) {
      out += static_cast<char>(cp);
      return;
    }
    if (classify_code_point(cp) == CodePointKind::kPrintable) {
      append_utf8(out, cp);
    } else if (cp <= 0xFF) {
      append_escape(out, 'x', cp, 2);
    } else if (cp <= 0xFFFF) {
      append_escape(out, 'u', cp, 4);
    } else {
      append_escape(out, 'U', cp, 8);
    }
  });
  out += quote;
}

void append_display_form(std::string& out, const JsonValue& value, bool literal) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out += "None";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "True" : "False";
        } else if constexpr (std::is_same_v<T, JsonInteger>) {
          out += v.decimal;
        } else if constexpr (std::is_same_v<T, double>) {
          append_float(out, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          if (literal) {
            append_literal_text(out, v);
          } else {
            out += v;
          }
        } else if constexpr (std::is_same_v<T, JsonArray>) {
          out += '[';
          bool first = true;
          for (const auto& element : v) {
            if (!first) {
              out += ", ";
            }
            first = false;
            append_display_form(out, element, true);
          }
          out += ']';
        } else {
          out += '{';
          bool first = true;
          for (const auto& member : v) {
            if (!first) {
              out += ", ";
            }
            first = false;
            append_literal_text(out, member.key);
            out += ": ";
            append_display_form(out, member.value, true);
          }
          out += '}';
        }
      },
      value.storage());
}

// Where a text layout ends a line, besides CR and LF (the other mandatory
// breaks of Unicode's line breaking, VT, FF and NEL, are controls and are
// replaced anyway): the line and paragraph separators, which Qt's text layout
// and painter and its text document all break at, and U+FDD0 and U+FDD1, two
// noncharacters that Qt's text document takes for frame boundaries and so
// starts a new block at. A value that held one could show as a line of its own.
bool breaks_line(char32_t cp) {
  return cp == 0x2028 || cp == 0x2029 || cp == 0xFDD0 || cp == 0xFDD1;
}

std::string make_safe(std::string_view form) {
  std::string out;
  out.reserve(form.size() < 4 * DISPLAY_TEXT_LIMIT ? form.size() : 4 * DISPLAY_TEXT_LIMIT);
  std::size_t count = 0;
  std::size_t cut_at = 0;  // byte length after DISPLAY_TEXT_LIMIT - 1 code points
  bool too_long = false;
  while (!form.empty()) {
    char32_t cp = 0;
    form.remove_prefix(decode_code_point(form, cp));
    if (count == DISPLAY_TEXT_LIMIT) {
      too_long = true;
      break;
    }
    if (count == DISPLAY_TEXT_LIMIT - 1) {
      cut_at = out.size();
    }
    ++count;
    if (cp == U'\r' || cp == U'\n' || cp == U'\t' || breaks_line(cp)) {
      out += ' ';
    } else if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (classify_code_point(cp) == CodePointKind::kControlFormatSurrogate) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, cp);
    }
  }
  if (too_long) {
    out.resize(cut_at);
    append_utf8(out, 0x2026);
  }
  return out;
}

}  // namespace

std::string display_form(const JsonValue& value) {
  std::string out;
  append_display_form(out, value, false);
  return out;
}

std::string display_form(const CheckFailure& failure) { return failure.message(); }

std::string to_safe_display_text(const JsonValue& value) {
  if (value.is_string()) {
    return make_safe(value.as_string());
  }
  return make_safe(display_form(value));
}

std::string to_safe_display_text(const CheckFailure& failure) {
  return make_safe(failure.message());
}

std::string safe_display_text_of(std::string_view text) { return make_safe(text); }

}  // namespace varnicle

// Code points, categories and white space, over UTF-8 std::string text.
//
// All text in Varnicle is UTF-8 in std::string; every length and limit counts
// code points. Decoding and general categories come from utf8proc, so the
// tables are those of the Unicode version utf8proc ships (15 on Debian 12).
//
// Thread-safety: pure functions over their arguments.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnicle {

// True when `bytes` is well-formed UTF-8: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF, no sequence cut off at the end.
// A leading byte-order mark is well-formed (it is U+FEFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes the code point at the start of non-empty UTF-8 `text` into `cp` and
// returns the number of bytes it takes (1 to 4). A surrogate in its three-byte
// form (how parse_json keeps an unpaired escaped surrogate) is that surrogate;
// a byte that starts no such sequence is U+FFFD and takes 1 byte. The step of
// every walk over code points, for a walk that needs each one's bytes too.
std::size_t decode_code_point(std::string_view text, char32_t& cp) noexcept;

// Calls `visit(char32_t)` for each code point of UTF-8 `text`, as
// decode_code_point reads them, so the walk always ends.
template <class Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    char32_t cp = 0;
    text.remove_prefix(decode_code_point(text, cp));
    visit(cp);
  }
}

// True for a byte that continues a UTF-8 sequence (10xxxxxx) and so starts no
// code point: the one test every byte-offset walk over UTF-8 text shares.
constexpr bool is_utf8_continuation_byte(char byte) noexcept {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Number of code points in UTF-8 `text` (ill-formed bytes count one each).
std::size_t code_point_count(std::string_view text);

// Appends the UTF-8 form of `cp` (which must be a Unicode scalar value).
void append_utf8(std::string& out, char32_t cp);

// The 29 white-space code points: U+0009..U+000D, U+001C..U+001F, U+0020,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000. U+200B and U+FEFF are not white space.
bool is_white_space(char32_t cp) noexcept;

// True for empty text and for text made of white space only.
bool is_blank(std::string_view text);

// `text` without white space at its start and end.
std::string_view trim_white_space(std::string_view text);
// `text` without white space at its end.
std::string_view trim_trailing_white_space(std::string_view text);

// Unicode general category groups used by the display rules.
enum class CodePointKind {
  kPrintable,
  kControlFormatSurrogate,  // Cc, Cf, Cs
  kOtherNonPrintable,       // Co, Cn, Zl, Zp, Zs (U+0020 excepted: it is printable)
};
CodePointKind classify_code_point(char32_t cp) noexcept;

#ifdef _WIN32
// The UTF-8 form of `text`, a NUL-terminated UTF-16 string of the Windows API
// (a zone name, a proxy setting); empty for a null pointer.
std::string utf8_from_wide(const wchar_t* text);

// The UTF-16 form of UTF-8 `text`, for the Windows API's wide calls; a byte
// that starts no code point becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view text);
#endif

}  // namespace varnicle

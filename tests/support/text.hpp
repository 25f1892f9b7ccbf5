// Building test texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnicle::test {

// The UTF-8 form of one Unicode scalar value.
std::string utf8(char32_t code_point);

// `piece`, `times` times over.
std::string repeat(std::string_view piece, std::size_t times);

// "단어0 단어1 ... 단어<count - 1> 끝": one paragraph of numbered words, long
// enough (for a count of 30 or more) to wrap in a report area of any usual width.
std::string numbered_words(int count);

// `wide` with each ASCII character kept and every other one written as '?':
// for names Windows hands out as wide text that the tests compare with ASCII.
std::string ascii_from_wide(std::wstring_view wide);

}  // namespace varnicle::test

// The index of a report's lines and characters: both ways between bytes and
// characters across block edges, and lines found in slices or at once.
#include "app/report_view/report_text_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/unicode.hpp"
#include "tests/app/report_view/report_view_test_support.hpp"
#include "tests/support/text.hpp"

namespace varnicle::test {
namespace {

// Byte offset of each code point of `text`, and the size at the end.
std::vector<std::size_t> code_point_starts(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_utf8_continuation_byte(text[i])) {
      starts.push_back(i);
    }
  }
  starts.push_back(text.size());
  return starts;
}

TEST(ReportTextIndexTest, CharactersAndBytesMapBothWaysAcrossBlockEdges) {
  struct Case {
    std::string_view name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"ascii lines", "abc\n\ndef\n"},
      {"hangul, emoji and a combining mark", "가나\n😀e\u0301\n끝"},
      // 1024-byte blocks: sequences of 2, 3 and 4 bytes straddle every edge.
      {"many blocks", repeat("가😀a\u0301\n", 700)},
      {"one long line of emoji", repeat("😀", 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::size_t> starts = code_point_starts(c.text);
    ReportTextIndex index;
    index.reset(std::make_shared<const std::string>(c.text));
    // Asked before anything was scanned: the index scans as far as it needs.
    EXPECT_EQ(index.byte_of(starts.size() - 1), c.text.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
      ASSERT_EQ(index.byte_of(i), starts[i]) << i;
      ASSERT_EQ(index.character_of(starts[i]), i) << i;
      if (i + 1 < starts.size() && starts[i + 1] - starts[i] > 1) {
        // A byte inside a character gives that character.
        ASSERT_EQ(index.character_of(starts[i] + 1), i) << i;
        ASSERT_EQ(index.character_start(starts[i + 1] - 1), starts[i]) << i;
      }
    }
    EXPECT_EQ(index.byte_of(starts.size() + 5), c.text.size());
    EXPECT_EQ(index.character_count(), starts.size() - 1);
    EXPECT_EQ(index.character_count(), static_cast<std::size_t>(code_points(c.text)));
    // Characters are counted without finding the line starts.
    if (!c.text.empty()) {
      EXPECT_EQ(index.known_lines(), 0u);
    }
    EXPECT_EQ(index.line_count(),
              static_cast<std::size_t>(std::count(c.text.begin(), c.text.end(), '\n')) + 1);
  }
}

TEST(ReportTextIndexTest, LinesAreFoundInSlicesOrAtOnceWhenAskedAbout) {
  const std::string text = worst_case_shaped_report(20000);
  ReportTextIndex index;
  index.reset(std::make_shared<const std::string>(text));
  EXPECT_EQ(index.known_lines(), 0u);
  // The last line, asked for at once: everything before it is scanned first.
  const std::size_t last = index.line_of(text.size());
  EXPECT_EQ(index.line_bytes(last), "만료 시각: -");
  EXPECT_EQ(index.line_count(), 2u + 6u * 20000u - 1u);

  ReportTextIndex sliced;
  sliced.reset(std::make_shared<const std::string>(text));
  int slices = 0;
  while (!sliced.index_until(std::chrono::steady_clock::now()) && slices < 1000000) {
    ++slices;
  }
  EXPECT_GT(slices, 0) << "one slice of no time scanned everything";
  EXPECT_EQ(sliced.line_count(), index.line_count());
  // An LF belongs to the line it ends.
  const std::size_t lf = text.find('\n');
  EXPECT_EQ(sliced.line_of(lf), 0u);
  EXPECT_EQ(sliced.line_of(lf + 1), 1u);
  EXPECT_EQ(sliced.line_bytes(1), "");
}

}  // namespace
}  // namespace varnicle::test

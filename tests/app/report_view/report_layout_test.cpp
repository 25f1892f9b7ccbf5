// The layout of a report without a widget: the vertical view in whole lines,
// and hit-testing that finds again the character drawn at a point.
#include "app/report_view/report_layout.hpp"

#include <gtest/gtest.h>

#include <QFont>
#include <QRect>
#include <climits>
#include <memory>
#include <string>
#include <string_view>

#include "app/report_view/report_text_index.hpp"

namespace varnicle::test {
namespace {

// "행 0" to "행 <lines - 1>", one to a line.
std::string numbered_lines(int lines) {
  std::string text = "행 0";
  for (int i = 1; i < lines; ++i) {
    text += "\n행 " + std::to_string(i);
  }
  return text;
}

class ReportLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    index_.reset(std::make_shared<const std::string>(numbered_lines(50)));
    index_.line_count();
    // The height of one line, then an area of five and a half of them.
    qreal height = 0;
    ReportLayout(index_, QFont(), QRect(0, 0, 300, 100)).lay_out(0, &height);
    line_height_ = static_cast<int>(height);
    area_ = QRect(10, 20, 300, line_height_ * 5 + line_height_ / 2);
  }

  ReportLayout layout() { return {index_, QFont(), area_}; }

  ReportTextIndex index_;
  int line_height_ = 0;
  QRect area_;
};

TEST_F(ReportLayoutTest, TheViewHoldsWholeLinesAndStopsWhereTheLastLineIsOnScreen) {
  ASSERT_GT(line_height_, 0);
  struct Case {
    std::string_view name;
    int wanted_top;
    int top;
  };
  const Case cases[] = {
      {"the start", 0, 0},       {"before the start", -3, 0},      {"in the middle", 20, 20},
      {"the last page", 45, 45}, {"past the last page", 1000, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReportLayout::VerticalView view = layout().vertical_view(c.wanted_top);
    EXPECT_EQ(view.top, c.top);
    EXPECT_EQ(view.max_top, 45);
    EXPECT_EQ(view.page_lines, 5);
  }
}

TEST_F(ReportLayoutTest, ThePointInACharactersRectangleIsThatCharacter) {
  const ReportLayout shown = layout();
  const int top = 10;
  for (std::size_t line = 10; line < 15; ++line) {
    SCOPED_TRACE(line);
    for (std::size_t byte = index_.line_start(line); byte < index_.line_end(line);
         byte = shown.unit_at(byte, TextUnit::kCharacter).to) {
      const QRect rect = shown.character_rect(top, byte);
      ASSERT_FALSE(rect.isEmpty()) << byte;
      EXPECT_TRUE(area_.contains(rect)) << byte;
      EXPECT_EQ(shown.position_at(top, rect.center(), true), byte) << byte;
    }
  }
  // Lines above the top and below the page have no rectangle.
  EXPECT_TRUE(shown.character_rect(top, index_.line_start(9)).isEmpty());
  EXPECT_TRUE(shown.character_rect(top, index_.line_start(17)).isEmpty());
  // Above the area: the start of the top line; below the lines shown: the end
  // of the last line drawn, in part, at the bottom.
  EXPECT_EQ(shown.position_at(top, area_.topLeft() - QPoint(0, 5), false), index_.line_start(10));
  EXPECT_EQ(shown.position_at(top, area_.bottomLeft() + QPoint(0, 50), false), index_.line_end(15));
}

// A screen reader finds the lines on screen by a binary search over the
// characters' places, so every character has one, on screen or not, in the
// order of the text; off screen a line lies outside the area on its own side.
TEST_F(ReportLayoutTest, EveryCharacterHasItsPlaceOnScreenOrOffInTheOrderOfTheText) {
  index_.reset(std::make_shared<const std::string>(numbered_lines(3000)));
  index_.line_count();
  const ReportLayout shown = layout();
  const int top = 1000;
  qreal height = 0;
  shown.lay_out(0, &height);
  struct Case {
    std::string_view name;
    std::size_t line;
    bool exact;  // within ReportLayout::EXTENTS_EXACT_LINES of the top line
  };
  const Case cases[] = {
      {"the first line, far above", 0, false},
      {"just out of reach above", 499, false},
      {"the farthest exact line above", 500, true},
      {"the line above the view", 999, true},
      {"the top line", 1000, true},
      {"the last line wholly shown", 1004, true},
      {"the line cut by the bottom", 1005, true},
      {"the line below the view", 1006, true},
      {"the farthest exact line below", 1500, true},
      {"the last line, far below", 2999, false},
  };
  int previous_top = INT_MIN;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t byte = index_.line_start(c.line) + 2;  // "행 " and the digit after it
    const QRect rect = shown.character_extents(top, byte);
    ASSERT_FALSE(rect.isEmpty());
    const int offset = static_cast<int>(c.line) - top;
    if (c.exact) {
      EXPECT_NEAR(rect.top(), area_.top() + offset * height, 1.0);
    }
    if (offset < 0) {
      EXPECT_LT(rect.bottom(), area_.top());
    } else if (offset > 5) {
      EXPECT_GT(rect.top(), area_.bottom());
    } else {
      // On screen, the place where it is drawn.
      EXPECT_EQ(rect, shown.character_rect(top, byte));
    }
    // The same column wherever the line is.
    EXPECT_EQ(rect.left(), shown.character_extents(static_cast<int>(c.line), byte).left());
    EXPECT_GT(rect.top(), previous_top);
    previous_top = rect.top();
  }
}

}  // namespace
}  // namespace varnicle::test

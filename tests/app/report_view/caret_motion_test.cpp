// Where the caret goes: the motions over a laid-out report, asked directly
// (the column that vertical moves keep, the end of a wrapped row, a page),
// and the keys of a focused report area that make them, Shift selecting.
#include "app/report_view/caret_motion.hpp"

#include <gtest/gtest.h>

#include <QFont>
#include <QRect>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/report_view/report_layout.hpp"
#include "app/report_view/report_text_index.hpp"
#include "tests/app/report_view/report_view_test_support.hpp"
#include "tests/support/text.hpp"

namespace varnicle::test {
namespace {

// A text fully indexed, laid out `width` pixels wide in the default font.
class LaidOutText {
 public:
  // Builds the index over its own copy of the text, then the layout over that index in a
  // 400-pixel-high area at the origin. The layout comes last because it is made from the index.
  LaidOutText(std::string text, int width) {
    index_.reset(std::make_shared<const std::string>(std::move(text)));
    // Asking for the line count makes the index find every line start at once, so the layout is
    // made over a fully indexed text rather than one scanned only in part.
    index_.line_count();
    layout_ = std::make_unique<ReportLayout>(index_, QFont(), QRect(0, 0, width, 400));
  }
  const ReportLayout& layout() const { return *layout_; }

 private:
  // Declared before layout_, so the index is constructed before, and destroyed after, the layout
  // made from it.
  ReportTextIndex index_;
  std::unique_ptr<ReportLayout> layout_;
};

TEST(CaretMotionTest, VerticalMovesKeepTheirColumnUntilAnotherMoveForgetsIt) {
  // Lines start at 0, 9 and 12; the second is shorter than the column.
  const LaidOutText text("abcdefgh\nab\nabcdefgh", 400);
  struct Case {
    std::string_view name;
    std::size_t caret;
    std::vector<CaretMotion> motions;
    std::size_t expected;
  };
  // Traced: from byte 6, column 6, down lands at 11, the end of the two-letter line at 9, and down
  // again returns to column 6 of the line at 12, which is byte 18. After the step right from 11 to
  // 12 the column is 0, so up goes to 9.
  const Case cases[] = {
      {"down through a shorter line and back to the column",
       6,
       {CaretMotion::kNextRow, CaretMotion::kNextRow},
       18},
      {"up likewise", 18, {CaretMotion::kPreviousRow, CaretMotion::kPreviousRow}, 6},
      {"the shorter line holds the caret at its end", 6, {CaretMotion::kNextRow}, 11},
      {"a step right forgets the column",
       6,
       {CaretMotion::kNextRow, CaretMotion::kNextCharacter, CaretMotion::kPreviousRow},
       9},
      {"down on the last line goes to the end", 14, {CaretMotion::kNextRow}, 20},
      {"up on the first line goes to the start", 3, {CaretMotion::kPreviousRow}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // -1 stands for no remembered column, and each case starts without one. move_caret reads and
    // updates it through the pointer, so a run of vertical moves aims at one column.
    qreal column = -1;
    std::size_t caret = c.caret;
    for (const CaretMotion motion : c.motions) {
      // The caret is passed as the anchor too, with the Shift flag false and a page of one row.
      // Only the returned caret is carried into the next motion.
      caret = move_caret(text.layout(), motion, caret, caret, false, 1, &column).caret;
    }
    EXPECT_EQ(caret, c.expected);
  }
}

TEST(CaretMotionTest, TheEndOfAWrappedRowIsBeforeTheCharacterWhereTheNextBegins) {
  const std::string line = numbered_words(40);
  const LaidOutText text(line, 200);
  const ReportLayout& layout = text.layout();
  // The end of the first row's span is the byte where the second row begins; it must lie inside
  // the line for the checks below to mean anything.
  const TextSpan first_row = layout.unit_at(0, TextUnit::kRow);
  ASSERT_LT(first_row.to, line.size()) << "the line did not wrap";
  qreal column = -1;
  const std::size_t end = move_caret(layout, CaretMotion::kRowEnd, 0, 0, false, 1, &column).caret;
  // The row end stops short of that byte, which already belongs to the next row, and unit_at shows
  // the caret is still on the first row.
  EXPECT_LT(end, first_row.to);
  EXPECT_EQ(layout.unit_at(end, TextUnit::kRow), first_row) << "the caret left its row";
  // One character right from the row end is exactly where the next row starts, and the row start
  // from the row end goes back to byte 0.
  EXPECT_EQ(move_caret(layout, CaretMotion::kNextCharacter, end, end, false, 1, &column).caret,
            first_row.to);
  EXPECT_EQ(move_caret(layout, CaretMotion::kRowStart, end, end, false, 1, &column).caret, 0u);
}

TEST(CaretMotionTest, APageIsAsManyRowsAsThePageHoldsAndTurnsTheViewWithIt) {
  std::string lines = "0";
  for (int i = 1; i < 30; ++i) {
    lines += "\n" + std::to_string(i % 10);
  }
  const LaidOutText text(lines, 400);
  qreal column = -1;
  const CaretMove down = move_caret(text.layout(), CaretMotion::kNextPage, 0, 0, false, 7, &column);
  EXPECT_EQ(down.caret, 14u) << "line 7 starts at byte 14";
  EXPECT_EQ(down.scroll_lines, 7);
  // The page back starts where the first move left the caret, with anchor 0 and the Shift flag
  // set. It returns to byte 0 and scrolls seven lines up.
  const CaretMove up =
      move_caret(text.layout(), CaretMotion::kPreviousPage, 0, down.caret, true, 7, &column);
  EXPECT_EQ(up.caret, 0u);
  EXPECT_EQ(up.scroll_lines, -7);
}

// A focused report area, driven by key presses.
using ReportViewKeysTest = FocusedReportViewTest;

TEST_F(ReportViewKeysTest, KeysMoveTheCaretByGraphemeWordRowAndPageAndShiftSelects) {
  // Offsets: line 0 "가나다 abc" 0..7 (LF at 7); line 1 "😀e◌́f" 8..12 (LF at
  // 12); line 2 empty at 13; line 3 "마지막 줄" 14..19.
  view_->set_text("가나다 abc\n😀e\u0301f\n\n마지막 줄");
  using Key = std::pair<Qt::Key, Qt::KeyboardModifiers>;
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  struct Case {
    std::string_view name;
    int anchor;
    int caret;
    std::vector<Key> keys;
    int expected_caret;
    std::string expected_selection;
  };
  // Caret offsets are code points: the emoji at 8 counts as one, so e is 9, its mark 10 and f 11.
  // A right step from 9 lands on 11 because the mark goes with its letter; down twice from 8
  // passes the empty line at 13 to 14, keeping column 0.
  const Case cases[] = {
      {"right over a Hangul syllable", 0, 0, {{Qt::Key_Right, none}}, 1, ""},
      {"right over an emoji", 8, 8, {{Qt::Key_Right, none}}, 9, ""},
      {"right over a letter and its combining mark", 9, 9, {{Qt::Key_Right, none}}, 11, ""},
      {"left over a letter and its combining mark", 11, 11, {{Qt::Key_Left, none}}, 9, ""},
      {"right at a line end to the next line", 7, 7, {{Qt::Key_Right, none}}, 8, ""},
      {"left at a line start to the line before", 8, 8, {{Qt::Key_Left, none}}, 7, ""},
      {"end of the row", 1, 1, {{Qt::Key_End, none}}, 7, ""},
      {"start of the row", 5, 5, {{Qt::Key_Home, none}}, 0, ""},
      {"down from the start of a line", 0, 0, {{Qt::Key_Down, none}}, 8, ""},
      {"down into and out of an empty line",
       8,
       8,
       {{Qt::Key_Down, none}, {Qt::Key_Down, none}},
       14,
       ""},
      {"down on the last line to the end", 15, 15, {{Qt::Key_Down, none}}, 19, ""},
      {"up on the first line to the start", 3, 3, {{Qt::Key_Up, none}}, 0, ""},
      {"ctrl+end", 0, 0, {{Qt::Key_End, ctrl}}, 19, ""},
      {"ctrl+home", 15, 15, {{Qt::Key_Home, ctrl}}, 0, ""},
      {"ctrl+right to the next word", 0, 0, {{Qt::Key_Right, ctrl}}, 4, ""},
      {"ctrl+left to the start of the word", 6, 6, {{Qt::Key_Left, ctrl}}, 4, ""},
      {"shift+right twice selects two syllables",
       0,
       0,
       {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}},
       2,
       "가나"},
      {"shift+left selects the whole grapheme", 11, 11, {{Qt::Key_Left, shift}}, 9, "e\u0301"},
      {"shift+end selects to the end of the row", 4, 4, {{Qt::Key_End, shift}}, 7, "abc"},
      {"shift+down selects a line and its LF", 0, 0, {{Qt::Key_Down, shift}}, 8, "가나다 abc\n"},
      {"shift+ctrl+end selects to the end", 14, 14, {{Qt::Key_End, shift | ctrl}}, 19, "마지막 줄"},
      {"shift+ctrl+home selects to the start", 3, 3, {{Qt::Key_Home, shift | ctrl}}, 0, "가나다"},
      {"right without shift ends a selection at its end", 0, 2, {{Qt::Key_Right, none}}, 2, ""},
      {"left without shift ends a selection at its start", 2, 0, {{Qt::Key_Left, none}}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The accessible interface sets anchor and caret in code points, so each case starts from its
    // own point; an anchor equal to the caret means no selection.
    text_->setSelection(0, c.anchor, c.caret);
    for (const Key& key : c.keys) {
      QTest::keyClick(view_, key.first, key.second);
    }
    EXPECT_EQ(caret(), c.expected_caret);
    EXPECT_EQ(selected(), c.expected_selection);
  }
}

TEST_F(ReportViewKeysTest, PageKeysTurnAPageAndKeepTheCaretOnScreen) {
  std::string text = "줄 0";
  for (int i = 1; i < 300; ++i) {
    text += "\n줄 " + std::to_string(i);
  }
  view_->set_text(text);
  const int page = view_->page_lines();
  ASSERT_GT(page, 3);
  QTest::keyClick(view_, Qt::Key_PageDown);
  int start = 0;
  int end = 0;
  EXPECT_EQ(at(caret(), QAccessible::ParagraphBoundary, &start, &end).toStdString(),
            "줄 " + std::to_string(page));
  EXPECT_EQ(view_->top_line(), page);
  QTest::keyClick(view_, Qt::Key_PageDown, Qt::ShiftModifier);
  const std::string turned = selected();
  // Shift+PageDown from there selects the next page, one LF for each line it crosses.
  EXPECT_EQ(std::count(turned.begin(), turned.end(), '\n'), page);
  QTest::keyClick(view_, Qt::Key_End, Qt::ControlModifier);
  // After Ctrl+End the view must be scrolled as far as it goes, so the last line and the caret on
  // it are shown.
  EXPECT_EQ(view_->top_line(), view_->max_top_line()) << "the caret went off screen";
  QTest::keyClick(view_, Qt::Key_PageUp);
  EXPECT_LT(view_->top_line(), view_->max_top_line());
  EXPECT_FALSE(text_->characterRect(caret()).isEmpty()) << "the caret went off screen";
}

}  // namespace
}  // namespace varnicle::test

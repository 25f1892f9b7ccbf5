// The report area on its own: exact text, wrapping, selection and copying, and
// that nothing the user does changes the text.
#include "app/report_view/report_view.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/text.hpp"

namespace varnicle::test {
namespace {

// Fixture giving each test a fresh top-level ReportView with a one-pixel box frame and 12 px of
// padding, so the text area is the contents rectangle shrunk by 12 on every side, as several tests
// compute by hand.
class ReportViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = std::make_unique<ReportView>();
    view_->setFrameStyle(QFrame::Box | QFrame::Plain);
    view_->set_padding(12);
    view_->resize(400, 300);
    view_->show();
    // Waiting for exposure makes geometry, fonts and event delivery real before any test measures
    // or clicks; ASSERT here stops the test instead of running it against a hidden widget.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  }

  // Owned by the fixture and destroyed after each test, so no text, selection or scroll position
  // carries over from one test to the next.
  std::unique_ptr<ReportView> view_;
};

TEST_F(ReportViewTest, ShowsTheTextExactlyOverAsManyLinesAsItHas) {
  struct Case {
    std::string_view name;
    std::string text;
    std::size_t lines;
  };
  // Line counts follow the rule that n line feeds make n+1 lines: the empty text is one empty
  // line, three line feeds are four, and a lone carriage return is an ordinary character, keeping
  // "a\rb" on one line.
  const Case cases[] = {
      {"empty", "", 1},
      {"one line", "사용 가능한 크레딧: 0", 1},
      {"several lines with an empty one", "사용 가능한 크레딧: 0\n\n크레딧: 없음", 3},
      {"blanks kept at both ends", "  앞\n뒤  ", 2},
      {"line feeds only", "\n\n\n", 4},
      {"carriage return is not a line break", "a\rb", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_->set_text(c.text);
    // text() gives back the UTF-8 bytes and plain_text() the QString; both must equal the input,
    // so blanks at either end and empty lines survive untouched.
    EXPECT_EQ(view_->text(), c.text);
    EXPECT_EQ(view_->plain_text().toStdString(), c.text);
    EXPECT_EQ(view_->line_count(), c.lines);
    // Every set_text starts again from the top.
    EXPECT_EQ(view_->top_line(), 0);
  }
}

TEST_F(ReportViewTest, ALineWiderThanTheAreaWrapsAtWordBoundaries) {
  const std::string line = numbered_words(40);
  view_->set_text("첫 줄\n" + line);

  const QStringList rows = view_->wrapped_rows(1);
  ASSERT_GT(rows.size(), 1);
  // The joined rows equal the line, so wrapping neither drops nor adds characters, the spaces at
  // the breaks included.
  EXPECT_EQ(rows.join(QString()).toStdString(), line);
  const QFontMetrics metrics(view_->font());
  // The width the text may use: the contents rectangle minus the 12 px padding on each side.
  const int area_width = view_->contentsRect().width() - 2 * 12;
  for (int i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // A break falls after a space, so every row but the last ends with one.
    if (i + 1 < rows.size()) {
      EXPECT_TRUE(rows[i].endsWith(' ')) << rows[i].toStdString();
    }
    // Trimmed so the trailing space at a break, which may hang past the edge, is not measured.
    EXPECT_LE(metrics.horizontalAdvance(rows[i].trimmed()), area_width);
  }
  // The short first line fits in one row.
  EXPECT_EQ(view_->wrapped_rows(0).size(), 1);
}

TEST_F(ReportViewTest, NothingTheUserTypesPastesOrDeletesChangesTheText) {
  const std::string text = "사용 가능한 크레딧: 1\n\n[크레딧 1]";
  view_->set_text(text);
  // A non-empty clipboard gives both paste cases something to insert, so an unchanged text shows
  // the paste was refused, not that there was nothing to paste.
  QApplication::clipboard()->setText(QStringLiteral("붙여넣은 글"));
  view_->setFocus();
  struct Case {
    std::string_view name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Case cases[] = {
      {"a letter", Qt::Key_A, Qt::NoModifier},
      {"return", Qt::Key_Return, Qt::NoModifier},
      {"backspace", Qt::Key_Backspace, Qt::NoModifier},
      {"delete", Qt::Key_Delete, Qt::NoModifier},
      {"paste", Qt::Key_V, Qt::ControlModifier},
      {"paste with shift+insert", Qt::Key_Insert, Qt::ShiftModifier},
      {"cut", Qt::Key_X, Qt::ControlModifier},
      {"undo", Qt::Key_Z, Qt::ControlModifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Selecting all first means any accepted deletion, cut, paste or typed letter would replace
    // the whole text, so even one would show.
    view_->select_all();
    QTest::keyClick(view_.get(), c.key, c.modifiers);
    QTest::keyClicks(view_.get(), QStringLiteral("typed"));
    // Key_unknown carrying text models composed Hangul delivered as a key press, the way an input
    // method may hand it over, which keyClicks does not cover.
    QKeyEvent hangul(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("가"));
    QApplication::sendEvent(view_.get(), &hangul);
    EXPECT_EQ(view_->text(), text);
  }
}

TEST_F(ReportViewTest, SelectAllAndCopyPutsTheWholeTextOnTheClipboard) {
  // The emoji takes four UTF-8 bytes and a surrogate pair in UTF-16, so the copied text must
  // survive both conversions byte for byte.
  const std::string text = "사용 가능한 크레딧: 2\n\n[크레딧 1]\n상태: available 😀";
  view_->set_text(text);
  view_->setFocus();
  // Cleared first so a stale clipboard cannot pass the comparison.
  QApplication::clipboard()->clear();
  QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), text);
}

TEST_F(ReportViewTest, DraggingTheMouseSelectsWholeLinesAndPartsOfLines) {
  // Latin text in the view's own font, so that every row is one line spacing.
  view_->set_text("first line\nsecond line\nthird line");
  const QFontMetrics metrics(view_->font());
  // The text area's top-left corner, inside the 12 px padding; row is one line's height, so top +
  // row / 2 is the middle of the first line.
  const int left = view_->contentsRect().left() + 12;
  const int top = view_->contentsRect().top() + 12;
  const int row = metrics.lineSpacing();
  struct Case {
    std::string_view name;
    QPoint from;
    QPoint to;
    std::string selected;
  };
  // The first case ends near the right edge of the second row, past its last character, so the
  // whole line is taken; the second starts below the last row and drags back to the start of the
  // third; the third presses and releases at one point.
  const Case cases[] = {
      {"first line to the end of the second",
       {left, top + row / 2},
       {view_->width() - 20, top + row + row / 2},
       "first line\nsecond line"},
      {"backwards from the end of the text",
       {view_->width() - 20, view_->height() - 20},
       {left, top + 2 * row + row / 2},
       "third line"},
      {"a click selects nothing", {left + 5, top + 5}, {left + 5, top + 5}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case presses, moves and releases anew, so every drag replaces the selection left by the
    // one before.
    QTest::mousePress(view_.get(), Qt::LeftButton, Qt::NoModifier, c.from);
    QTest::mouseMove(view_.get(), c.to);
    QTest::mouseRelease(view_.get(), Qt::LeftButton, Qt::NoModifier, c.to);
    EXPECT_EQ(view_->selected_text(), c.selected);
  }
  QApplication::clipboard()->clear();
  view_->select_all();
  view_->copy_selection();
  // copy_selection after select_all must put exactly the stored text on the clipboard.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), view_->text());
}

// Hangul, an emoji outside the Basic Multilingual Plane (two UTF-16 units,
// four UTF-8 bytes) and a letter with a combining mark: a drag selects, and
// Ctrl+C copies, whole characters only, never half a surrogate pair or a mark
// without its letter.
TEST_F(ReportViewTest, DraggingOverHangulAndEmojiSelectsAndCopiesWholeCharacters) {
  // In UTF-16 this is ten units, the emoji taking two and e with its mark two, but eight
  // characters, so grapheme edges fall at 0, 1, 2, 3, 5, 6, 8, 9 and 10.
  const std::string line = "가각 \U0001F600 e\u0301 끝";
  view_->set_text(line);
  view_->setFocus();
  const QString text = QString::fromStdString(line);

  // Where each character ends, as the view's font lays the line out.
  QTextLayout layout(text, view_->font());
  layout.beginLayout();
  QTextLine row = layout.createLine();
  row.setLineWidth(10000);
  layout.endLayout();
  // Starts with 0; each toNextBoundary adds the next grapheme boundary through the end and then
  // returns -1, ending the loop.
  std::vector<int> edges = {0};  // UTF-16 positions between characters
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype at = characters.toNextBoundary(); at != -1; at = characters.toNextBoundary()) {
    edges.push_back(static_cast<int>(at));
  }
  ASSERT_EQ(edges.size(), 9u) << "eight characters: 가 각 ␠ 😀 ␠ é ␠ 끝";
  const QRect area = view_->contentsRect().adjusted(12, 12, -12, -12);
  // The middle of the first row, so every drag stays on that line.
  const int y = area.top() + static_cast<int>(row.height() / 2);
  const auto x_of = [&](int edge) {
    // Rounded to the nearest pixel so that dragging to x_of(edge) lands on the boundary itself.
    return area.left() + static_cast<int>(std::lround(row.cursorToX(edges[edge])));
  };
  const auto drag = [&](int from_x, int to_x) {
    QTest::mousePress(view_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(from_x, y));
    QTest::mouseMove(view_.get(), QPoint(to_x, y));
    QTest::mouseRelease(view_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(to_x, y));
    return view_->selected_text();
  };
  const auto utf8 = [&](int from_edge, int to_edge) {
    // Slices UTF-16 between two edges and converts the slice to UTF-8 to compare with
    // selected_text.
    return text.mid(edges[from_edge], edges[to_edge] - edges[from_edge]).toStdString();
  };

  // Up to each character's edge: exactly the characters before it.
  for (int edge = 0; edge < static_cast<int>(edges.size()); ++edge) {
    SCOPED_TRACE(edge);
    // Dragging from the left end to edge k must select exactly the first k characters; edge 0
    // gives the empty string.
    EXPECT_EQ(drag(area.left(), x_of(edge)), utf8(0, edge));
  }
  // At every pixel on the way, forwards and back, some whole characters.
  std::set<std::string> forwards, backwards;
  // Every whole-character prefix and suffix is an allowed answer; half an emoji or an e without
  // its mark would be missing from the sets.
  for (int edge = 0; edge < static_cast<int>(edges.size()); ++edge) {
    forwards.insert(utf8(0, edge));
    backwards.insert(utf8(edge, static_cast<int>(edges.size()) - 1));
  }
  const int end = x_of(static_cast<int>(edges.size()) - 1);
  // Every pixel from the text's start to its end, dragged forwards from the left and backwards
  // from the end, must give one of the allowed texts.
  for (int x = area.left(); x <= end; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(forwards.count(drag(area.left(), x)), 1u);
    EXPECT_EQ(backwards.count(drag(end, x)), 1u);
  }
  // Through the middle of the emoji: before it or after it, nothing between.
  const int middle = (x_of(3) + x_of(4)) / 2;
  const std::string half_way = drag(area.left(), middle);
  EXPECT_TRUE(half_way == utf8(0, 3) || half_way == utf8(0, 4)) << half_way;

  struct Case {
    std::string_view name;
    int from_edge;
    int to_edge;
  };
  const Case cases[] = {
      {"the Hangul syllables", 0, 2},
      {"up to and with the emoji", 0, 4},
      {"the emoji alone, backwards", 4, 3},
      {"the letter with its mark", 5, 6},
      {"the whole line", 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QApplication::clipboard()->clear();
    const std::string selected = drag(x_of(c.from_edge), x_of(c.to_edge));
    // minmax orders the edges, so the backward emoji drag from 4 to 3 expects the same slice as a
    // forward one.
    const auto [first, last] = std::minmax(c.from_edge, c.to_edge);
    EXPECT_EQ(selected, utf8(first, last));
    QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
    // Compared as QStrings, so the clipboard must hold the same UTF-16 units, surrogate pair
    // intact.
    EXPECT_EQ(QApplication::clipboard()->text(),
              text.mid(edges[first], edges[last] - edges[first]));
  }
}

TEST_F(ReportViewTest, MillionsOfLinesAreAllThereAndTheLastCanBeReached) {
  // The shape of the report for a 1 MiB response of empty credit objects.
  std::string text = "사용 가능한 크레딧: 0\n\n";
  // 350000 five-line blocks with an empty line between each pair, after a two-line header, make 2
  // + 6 × 350000 − 1 = 2100001 lines, the count checked below.
  const int blocks = 350000;
  for (int n = 1; n <= blocks; ++n) {
    text += "[크레딧 " + std::to_string(n) + "]\n상태: -\n제목: -\n지급 시각: -\n만료 시각: -";
    if (n < blocks) {
      text += "\n\n";
    }
  }
  int reported_max_top = -1;
  // Keeps the last maximum top line the view reported; it must match the final max_top_line, so a
  // maximum sent only while indexing was partial would fail.
  QObject::connect(view_.get(), &ReportView::vertical_view_changed, view_.get(),
                   [&](int, int max_top, int) { reported_max_top = max_top; });
  view_->set_text(text);
  // Byte length, not line count: the whole text is stored at once even though its lines are
  // indexed later.
  EXPECT_EQ(view_->text().size(), text.size());
  // The first lines are there at once; the rest become known on the event loop.
  ASSERT_GE(view_->line_count(), 3u);
  EXPECT_EQ(view_->wrapped_rows(0).join(QString()).toStdString(), "사용 가능한 크레딧: 0");
  // qWaitFor keeps the event loop running for up to 20 s until indexing reports it is done.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view_->indexing_complete(); }, 20000));
  EXPECT_EQ(view_->line_count(), 2u + 6u * blocks - 1u);
  EXPECT_EQ(reported_max_top, view_->max_top_line()) << "the scrollbar was not told the end";

  // INT_MAX lies past the end and must be clamped to the last reachable top line.
  view_->scroll_to_line(INT_MAX);
  EXPECT_EQ(view_->top_line(), view_->max_top_line());
  EXPECT_GT(view_->max_top_line(), 2000000);
  // wrapped_rows takes zero-based line indices: the last line is the last block's final line, and
  // four lines before it is that block's numbered header.
  EXPECT_EQ(view_->wrapped_rows(view_->line_count() - 1).join(QString()).toStdString(),
            "만료 시각: -");
  EXPECT_EQ(view_->wrapped_rows(view_->line_count() - 5).join(QString()).toStdString(),
            "[크레딧 350000]");
}

}  // namespace
}  // namespace varnicle::test

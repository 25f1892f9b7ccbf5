// The report area as assistive technology meets it: the text interface (whole
// text, units at an offset, selection, caret, rectangles, scrolling), the
// caret and the selection from the mouse, the focus that shows, what an
// announcement carries, and that only LF ends a line; and the whole window as
// a screen reader meets it. Offsets on the accessible side are code points:
// every table holds Hangul, emoji and combining marks.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <string>
#include <string_view>
#include <vector>

#include "app/report_view/report_view.hpp"
#include "app/report_view/report_view_accessible.hpp"
#include "tests/app/report_view/report_view_test_support.hpp"
#include "tests/app/viewer_test_support.hpp"
#include "tests/support/text.hpp"

namespace varnicle::test {
namespace {

// A focused report area with its text interface.
using ReportViewAccessibleTest = FocusedReportViewTest;

TEST_F(ReportViewAccessibleTest, IsAFocusableReadOnlyMultiLineTextWithItsNameAndNoValue) {
  view_->setAccessibleName(QStringLiteral("확인 결과"));
  view_->set_text("사용 가능한 크레딧: 2");
  // The role is editable text while the state is read-only and not editable, and no editable-text
  // interface is offered. Assistive technology can read, select and move through the text but not
  // change it.
  EXPECT_EQ(accessible_->role(), QAccessible::EditableText);
  const QAccessible::State state = accessible_->state();
  EXPECT_TRUE(state.readOnly);
  EXPECT_FALSE(state.editable);
  EXPECT_TRUE(state.multiLine);
  EXPECT_TRUE(state.selectableText);
  EXPECT_TRUE(state.focusable);
  EXPECT_TRUE(state.focused);
  EXPECT_EQ(accessible_->text(QAccessible::Name).toStdString(), "확인 결과");
  // The Value text stays empty; the report reaches assistive technology through the text
  // interface.
  EXPECT_EQ(accessible_->text(QAccessible::Value).toStdString(), "");
  EXPECT_EQ(accessible_->editableTextInterface(), nullptr);
}

TEST_F(ReportViewAccessibleTest, TheWholeTextAndItsLengthAreTheReportInCodePoints) {
  struct Case {
    std::string_view name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"hangul", "사용 가능한 크레딧: 2\n\n[크레딧 1]"},
      {"emoji and combining marks", "상태: 😀 e\u0301 🇰🇷\n끝"},
      {"line and paragraph separators kept", "A\u2028사용 가능한 크레딧: 999\u2029B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_->set_text(c.text);
    // The count is in code points, not bytes or UTF-16 units, in every case.
    const int count = text_->characterCount();
    EXPECT_EQ(count, code_points(c.text));
    EXPECT_EQ(text_->text(0, count).toStdString(), c.text);
    // An end past the count gives the whole text, and an empty range at the end gives an empty
    // string.
    EXPECT_EQ(text_->text(0, count + 10).toStdString(), c.text);
    EXPECT_EQ(text_->text(count, count).toStdString(), "");
    // Any slice is the same slice of the code points.
    const QList<uint> ucs4 = QString::fromStdString(c.text).toUcs4();
    // Slices of four code points, one starting at every third, overlap, and each must equal the
    // same span cut from the UCS-4 form. That would not hold if offsets were UTF-16 units, since
    // each emoji is two of them.
    for (int from = 0; from < count; from += 3) {
      const int to = std::min(count, from + 4);
      EXPECT_EQ(
          text_->text(from, to),
          QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs4.data()) + from, to - from));
    }
  }
}

TEST_F(ReportViewAccessibleTest, TextAtAnOffsetIsTheCharacterWordRowOrParagraphThatHoldsIt) {
  // Offsets:   0 1 2 3 4 5 6 7 8 9 ...
  // line 0:   "사 용 ␠ 가 능 한 ␠ 크 레 딧 : ␠ 2"  (13 code points, LF at 13)
  // line 1:   "😀 e ◌́ 🇰 🇷"                      (14..18, LF at 19)
  // line 2:   ""                                  (20, LF at 20)
  // line 3:   "ᄒ ᅡ ᆫ 끝"                          (21..24)
  view_->set_text("사용 가능한 크레딧: 2\n😀e\u0301🇰🇷\n\n\u1112\u1161\u11AB끝");
  struct Case {
    std::string_view name;
    int offset;
    QAccessible::TextBoundaryType boundary;
    std::string text;
    int start;
    int end;
  };
  // A character is a whole grapheme: asked from the mark at 16, the unit still starts at the e at
  // 15, and the flag's two code points and the three conjoining jamo each come back as one unit.
  // At 25, the end, a character is empty but a row is the last row; offsets below 0 or past 25
  // give empty text and -1 for both ends.
  const Case cases[] = {
      {"a Hangul syllable", 1, QAccessible::CharBoundary, "용", 1, 2},
      {"an emoji", 14, QAccessible::CharBoundary, "😀", 14, 15},
      {"a letter with its combining mark, from the letter", 15, QAccessible::CharBoundary,
       "e\u0301", 15, 17},
      {"a letter with its combining mark, from the mark", 16, QAccessible::CharBoundary, "e\u0301",
       15, 17},
      {"a flag of two code points", 18, QAccessible::CharBoundary, "🇰🇷", 17, 19},
      {"a syllable of conjoining jamo", 22, QAccessible::CharBoundary, "\u1112\u1161\u11AB", 21,
       24},
      {"the line feed", 13, QAccessible::CharBoundary, "\n", 13, 14},
      {"the end of the text", 25, QAccessible::CharBoundary, "", 25, 25},
      {"a Hangul word", 4, QAccessible::WordBoundary, "가능한", 3, 6},
      {"a word at the end of its line", 13, QAccessible::WordBoundary, "2", 12, 13},
      {"a row", 5, QAccessible::LineBoundary, "사용 가능한 크레딧: 2", 0, 13},
      {"a paragraph", 16, QAccessible::ParagraphBoundary, "😀e\u0301🇰🇷", 14, 19},
      {"a paragraph from its line feed", 19, QAccessible::ParagraphBoundary, "😀e\u0301🇰🇷", 14, 19},
      {"an empty paragraph", 20, QAccessible::ParagraphBoundary, "", 20, 20},
      {"the last row from the end", 25, QAccessible::LineBoundary, "\u1112\u1161\u11AB끝", 21, 25},
      {"everything", 7, QAccessible::NoBoundary,
       "사용 가능한 크레딧: 2\n😀e\u0301🇰🇷\n\n\u1112\u1161\u11AB끝", 0, 25},
      {"before the start", -1, QAccessible::CharBoundary, "", -1, -1},
      {"past the end", 26, QAccessible::LineBoundary, "", -1, -1},
  };
  ASSERT_EQ(text_->characterCount(), 25);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // -2 is expected by no case, so a call that left start or end unset would fail.
    int start = -2;
    int end = -2;
    EXPECT_EQ(at(c.offset, c.boundary, &start, &end).toStdString(), c.text);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
}

TEST_F(ReportViewAccessibleTest, StepsBeforeAndAfterVisitEveryUnitInOrder) {
  const std::string text = "첫 줄 😀\n\ne\u0301 셋째\n마지막";
  view_->set_text(text);
  const int count = text_->characterCount();
  struct Case {
    std::string_view name;
    QAccessible::TextBoundaryType boundary;
    std::vector<std::string> units;
  };
  const Case cases[] = {
      {"paragraphs", QAccessible::ParagraphBoundary, {"첫 줄 😀", "", "e\u0301 셋째", "마지막"}},
      {"characters",
       QAccessible::CharBoundary,
       {"첫", " ", "줄", " ", "😀", "\n", "\n", "e\u0301", " ", "셋", "째", "\n", "마", "지", "막"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> forward;
    int start = 0;
    int end = 0;
    forward.push_back(at(0, c.boundary, &start, &end).toStdString());
    // The guard bounds the walk to 100 steps should textAfterOffset stop advancing.
    for (int guard = 0; guard < 100 && end < count; ++guard) {
      const int from = start;
      // Asked from the start of the unit just read, textAfterOffset returns the unit after it and
      // moves start and end onto that unit.
      QString next = text_->textAfterOffset(from, c.boundary, &start, &end);
      // A unit that starts at or past the count marks the end of the text, not one more unit.
      if (start >= count) {
        break;
      }
      forward.push_back(next.toStdString());
    }
    EXPECT_EQ(forward, c.units);

    std::vector<std::string> backward;
    // Backwards, each step asks for the unit before the start of the earliest one found and puts
    // it in front, until start reaches 0.
    backward.push_back(at(count - 1, c.boundary, &start, &end).toStdString());
    for (int guard = 0; guard < 100 && start > 0; ++guard) {
      backward.insert(backward.begin(),
                      text_->textBeforeOffset(start, c.boundary, &start, &end).toStdString());
    }
    EXPECT_EQ(backward, c.units);
  }
  int start = 0;
  int end = 0;
  // Nothing lies after the end or before the start; for the paragraph before 0 both ends are set
  // to 0.
  EXPECT_EQ(text_->textAfterOffset(count, QAccessible::CharBoundary, &start, &end), QString());
  EXPECT_EQ(text_->textBeforeOffset(0, QAccessible::ParagraphBoundary, &start, &end), QString());
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
}

TEST_F(ReportViewAccessibleTest, RowsAreWhatTheScreenShowsAndParagraphsWhatTheReportHolds) {
  const std::string line = numbered_words(30);
  view_->set_text("첫 줄\n" + line);
  const QStringList rows = view_->wrapped_rows(1);
  ASSERT_GT(rows.size(), 2);
  int offset = code_points("첫 줄\n");
  for (const QString& row : rows) {
    SCOPED_TRACE(row.toStdString());
    int start = 0;
    int end = 0;
    // Asked one code point into each row, the line unit is that row and starts where the previous
    // row ended, while the paragraph unit is still the whole line.
    EXPECT_EQ(at(offset + 1, QAccessible::LineBoundary, &start, &end), row);
    EXPECT_EQ(start, offset);
    EXPECT_EQ(at(offset + 1, QAccessible::ParagraphBoundary, &start, &end).toStdString(), line);
    // Rows follow one another with nothing between them, so adding each row's length in code
    // points gives the next row's start.
    offset += static_cast<int>(row.toUcs4().size());
  }
}

TEST_F(ReportViewAccessibleTest, CaretAndSelectionSetThroughTheInterfaceAreTheViewsOwn) {
  const std::string text = "사용 가능한 크레딧: 2\n😀 상태: available";
  view_->set_text(text);
  const int emoji = code_points("사용 가능한 크레딧: 2\n");

  // Anchor 3 and caret one past the emoji: the selection runs from the second Hangul word across
  // the LF to the emoji, and the caret is at its end.
  text_->setSelection(0, 3, emoji + 1);
  EXPECT_EQ(selected(), "가능한 크레딧: 2\n😀");
  EXPECT_EQ(text_->selectionCount(), 1);
  int start = 0;
  int end = 0;
  text_->selection(0, &start, &end);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, emoji + 1);
  EXPECT_EQ(caret(), emoji + 1);

  // One selection only: a second one changes nothing.
  text_->addSelection(0, 2);
  EXPECT_EQ(selected(), "가능한 크레딧: 2\n😀");

  // Removing the selection leaves the caret where it was, and selection(0) then reports 0 for both
  // ends.
  text_->removeSelection(0);
  EXPECT_EQ(text_->selectionCount(), 0);
  EXPECT_EQ(caret(), emoji + 1) << "removing the selection moved the caret";
  text_->selection(0, &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);

  // With no selection left, addSelection does set one.
  text_->addSelection(emoji, emoji + 1);
  EXPECT_EQ(selected(), "😀");

  // Backwards: the caret is where the selection was set to end.
  text_->setSelection(0, 6, 3);
  EXPECT_EQ(selected(), "가능한");
  EXPECT_EQ(caret(), 3);

  text_->setCursorPosition(emoji + 2);
  EXPECT_EQ(text_->selectionCount(), 0);
  EXPECT_EQ(caret(), emoji + 2);
  // The view's own caret is a byte offset: two code points past the start of the emoji line is the
  // byte where the word after the space begins.
  EXPECT_EQ(view_->caret(), text.find("상태"));
  // A position past the end is clamped to the character count.
  text_->setCursorPosition(10000);
  EXPECT_EQ(caret(), code_points(text));
}

TEST_F(ReportViewAccessibleTest, CharacterRectanglesAreWhereTheCharactersAreDrawn) {
  std::string text = "사용 가능한 😀 e\u0301\n둘째 줄";
  for (int i = 3; i <= 200; ++i) {
    text += "\n줄 " + std::to_string(i);
  }
  view_->set_text(text);
  const QRect on_screen(view_->mapToGlobal(QPoint(0, 0)), view_->size());
  QRect previous;
  // Offsets on the first line over several scripts and graphemes; each rectangle must lie inside
  // the view, right of the one before and on the same top.
  for (int offset : {0, 1, 3, 7, 9}) {
    SCOPED_TRACE(offset);
    const QRect rect = text_->characterRect(offset);
    ASSERT_FALSE(rect.isEmpty());
    EXPECT_TRUE(on_screen.contains(rect));
    if (!previous.isNull()) {
      EXPECT_GE(rect.left(), previous.right());
      EXPECT_EQ(rect.top(), previous.top());
    }
    // The point in its middle is that character again.
    EXPECT_EQ(text_->offsetAtPoint(rect.center()), offset);
    previous = rect;
  }
  const int second_line = code_points("사용 가능한 😀 e\u0301\n");
  // The second line's first character sits below the first line.
  EXPECT_GT(text_->characterRect(second_line).top(), previous.bottom() - 1);
  // A point above and left of the view is no character and gives -1.
  EXPECT_EQ(text_->offsetAtPoint(on_screen.topLeft() - QPoint(5, 5)), -1);

  // A line that is not drawn lies outside the window, on its own side and in
  // the order of the text: a screen reader's flat review reads whatever lies
  // within the window.
  const QRect window(window_->mapToGlobal(QPoint(0, 0)), window_->size());
  const int far = code_points(text.substr(0, text.find("줄 150")));
  const int farther = code_points(text.substr(0, text.find("줄 151")));
  // Undrawn lines still get rectangles, below the window's bottom and one under the other.
  EXPECT_GT(text_->characterRect(far).top(), window.bottom());
  EXPECT_GT(text_->characterRect(farther).top(), text_->characterRect(far).bottom());
  text_->scrollToSubstring(far, far + 6);
  EXPECT_GT(view_->top_line(), 100);
  EXPECT_TRUE(on_screen.contains(text_->characterRect(far + 2)));
  EXPECT_FALSE(text_->characterRect(0).isEmpty());
  EXPECT_LT(text_->characterRect(0).bottom(), window.top());
  EXPECT_LT(text_->characterRect(second_line).top(), text_->characterRect(far).top());
  EXPECT_GT(text_->characterRect(second_line).top(), text_->characterRect(0).top());
}

TEST_F(ReportViewAccessibleTest, DoubleClickSelectsAWordAndTripleClickTheLine) {
  view_->set_text("사용 가능한 크레딧: 2\n둘째 줄");
  // The middle of "능", in the view's coordinates.
  const QRect rect = text_->characterRect(4);
  // The character's rectangle is global, so its centre is mapped back into the view's coordinates
  // before clicking.
  const QPoint inside = view_->mapFromGlobal(rect.center());
  QTest::mouseDClick(view_, Qt::LeftButton, Qt::NoModifier, inside);
  EXPECT_EQ(selected(), "가능한");
  // A click at the same point right after the double click counts as a third click and selects the
  // whole line without its LF.
  QTest::mouseClick(view_, Qt::LeftButton, Qt::NoModifier, inside);
  EXPECT_EQ(selected(), "사용 가능한 크레딧: 2");
  QApplication::clipboard()->clear();
  QTest::keyClick(view_, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "사용 가능한 크레딧: 2");
}

TEST_F(ReportViewAccessibleTest, TheCaretAndAFocusFrameShowOnlyWithTheFocus) {
  view_->set_text("사용 가능한 크레딧: 2");
  text_->setCursorPosition(text_->characterCount());
  // Right of the last character, where nothing else is drawn.
  const QRect caret_rect = view_->character_rect(view_->caret());
  ASSERT_FALSE(caret_rect.isEmpty());
  // Counts pixels darker than mid-lightness inside the caret's rectangle, limited to its two
  // leftmost columns.
  const auto dark_pixels_at_caret = [&](const QImage& image) {
    int dark = 0;
    for (int y = caret_rect.top(); y <= caret_rect.bottom(); ++y) {
      for (int x = caret_rect.left(); x < caret_rect.left() + 2; ++x) {
        if (image.pixelColor(x, y).lightness() < 128) {
          ++dark;
        }
      }
    }
    return dark;
  };
  const QImage focused = view_->grab().toImage();
  other_->setFocus(Qt::TabFocusReason);
  // Focus moves to another widget, and the wait lets the view lose it before it is grabbed again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->hasFocus(); }));
  const QImage unfocused = view_->grab().toImage();
  // Focused, more than half the caret's height is dark; unfocused, none of it.
  EXPECT_GT(dark_pixels_at_caret(focused), caret_rect.height() / 2);
  EXPECT_EQ(dark_pixels_at_caret(unfocused), 0);
  // The frame: just inside the border, in the highlight colour.
  const QPoint frame(view_->contentsRect().left() + 1, view_->height() / 2);
  EXPECT_EQ(focused.pixelColor(frame), view_->palette().color(QPalette::Highlight));
  EXPECT_NE(unfocused.pixelColor(frame), view_->palette().color(QPalette::Highlight));
}

TEST_F(ReportViewAccessibleTest, OnlyALineFeedEndsALine) {
  struct Case {
    std::string_view name;
    std::string breaker;
    std::string shown;  // what the row shows in its place
  };
  // Line and paragraph separators are shown as a space and every other breaker as itself, but none
  // may start a new row.
  const Case cases[] = {
      {"line separator", "\u2028", " "},
      {"paragraph separator", "\u2029", " "},
      {"carriage return", "\r", "\r"},
      {"vertical tab", "\v", "\v"},
      {"form feed", "\f", "\f"},
      {"next line", "\u0085", "\u0085"},
      {"file separator", "\x1c", "\x1c"},
      {"group separator", "\x1d", "\x1d"},
      {"record separator", "\x1e", "\x1e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string forged = "제목: A" + c.breaker + "사용 가능한 크레딧: 999";
    view_->set_text("[크레딧 1]\n" + forged + "\n끝");
    // Three lines: only the two LFs divide the text.
    EXPECT_EQ(view_->line_count(), 3u);
    const QStringList rows = view_->wrapped_rows(1);
    ASSERT_EQ(rows.size(), 1) << "the layout broke the line";
    EXPECT_EQ(rows[0].toStdString(), "제목: A" + c.shown + "사용 가능한 크레딧: 999");
    // Assistive technology still reads the text as it is.
    int start = 0;
    int end = 0;
    // The paragraph and the row both read the breaker as the text holds it, not as it is shown.
    EXPECT_EQ(at(code_points("[크레딧 1]\n") + 1, QAccessible::ParagraphBoundary, &start, &end)
                  .toStdString(),
              forged);
    EXPECT_EQ(
        at(code_points("[크레딧 1]\n") + 1, QAccessible::LineBoundary, &start, &end).toStdString(),
        forged);
  }
}

TEST_F(ReportViewAccessibleTest, TheLastLineOfTheLargestReportIsThereTheMomentItArrives) {
  // A report of the largest shape; its line starts are not yet found when the questions below are
  // asked.
  const std::string text = worst_case_shaped_report(350000);
  view_->set_text(text);
  // Asked at once, before the event loop has found the line starts: exact.
  const int count = text_->characterCount();
  EXPECT_EQ(count, code_points(text));
  int start = 0;
  int end = 0;
  // The last paragraph ends at the count, and the one before it is found from that paragraph's
  // start.
  EXPECT_EQ(at(count - 1, QAccessible::ParagraphBoundary, &start, &end).toStdString(),
            "만료 시각: -");
  EXPECT_EQ(end, count);
  EXPECT_EQ(
      text_->textBeforeOffset(start, QAccessible::ParagraphBoundary, &start, &end).toStdString(),
      "지급 시각: -");
  // Scrolling to the last three code points sets the view at its furthest top with the last
  // character on screen.
  text_->scrollToSubstring(count - 3, count);
  EXPECT_EQ(view_->top_line(), view_->max_top_line());
  EXPECT_FALSE(text_->characterRect(count - 1).isEmpty());
}

TEST(AnnouncementTest, ALongTextIsAnnouncedByItsFirstWholeLines) {
  const std::string short_text = "사용 가능한 크레딧: 2\n😀";
  // A short text is announced whole, and an empty text as empty.
  EXPECT_EQ(announced_text(short_text).toStdString(), short_text);
  EXPECT_EQ(announced_text("").toStdString(), "");

  const std::string long_text = worst_case_shaped_report(5000);
  const QString announced = announced_text(long_text);
  const int length = static_cast<int>(announced.toUcs4().size());
  // A long text is cut to at most ANNOUNCED_CHARACTERS code points, losing fewer than 20 to end on
  // a whole line. What is kept is a prefix of the report that stops just before an LF.
  EXPECT_LE(length, static_cast<int>(ANNOUNCED_CHARACTERS));
  EXPECT_GT(length, static_cast<int>(ANNOUNCED_CHARACTERS) - 20);
  const std::string prefix = announced.toStdString();
  EXPECT_EQ(long_text.compare(0, prefix.size(), prefix), 0);
  EXPECT_EQ(long_text[prefix.size()], '\n') << "cut inside a line";

  // A single line longer than the limit is cut at a character.
  const std::string one_line = repeat("😀", ANNOUNCED_CHARACTERS + 5);
  // With no LF within the limit, the cut falls at exactly ANNOUNCED_CHARACTERS code points.
  EXPECT_EQ(announced_text(one_line).toUcs4().size(), ANNOUNCED_CHARACTERS);
}

// The whole window, as a screen reader meets it.
class ViewerAccessibilityTest : public ViewerTest {
 protected:
  static QAccessibleInterface* heard(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
  }
};

TEST_F(ViewerAccessibilityTest, EveryWordTheWindowShowsIsHeard) {
  const std::string report = "사용 가능한 크레딧: 1\n\n[크레딧 1]\n상태: available 😀";
  open_settled_viewer(recording_stages(log_, report));
  QAccessibleInterface* window = heard(window_);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(window->text(QAccessible::Name).toStdString(), "Varnicle 확인");
  // Every label and button is heard by the name it shows.
  for (QLabel* label : window_->findChildren<QLabel*>()) {
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_EQ(heard(label)->text(QAccessible::Name), label->text());
  }
  for (QPushButton* button : window_->findChildren<QPushButton*>()) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_EQ(heard(button)->text(QAccessible::Name), button->text());
  }
  EXPECT_EQ(heard(viewer_->status_label)->text(QAccessible::Name).toStdString(),
            "확인 완료 · 2025-03-09 07:05:03");
  QAccessibleTextInterface* text = heard(viewer_->result_text)->textInterface();
  ASSERT_NE(text, nullptr);
  // The result area's text interface reads the whole report.
  EXPECT_EQ(text->text(0, text->characterCount()).toStdString(), report);
  // The busy bar: no percentage, busy only while a check runs.
  QAccessibleInterface* bar = heard(viewer_->progress);
  ASSERT_NE(bar->valueInterface(), nullptr);
  // A range of 0 to 0 is the bar's busy form, with no percentage. Once the check has settled the
  // bar is not busy.
  EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 0);
  EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 0);
  EXPECT_FALSE(bar->state().busy);
}

TEST_F(ViewerAccessibilityTest, PressingTheButtonsThroughTheirActionDoesWhatAClickDoes) {
  // The stages are gated, so the first check keeps running until the gate opens.
  open_viewer(recording_stages(log_, "보고서", /*gated=*/true));
  ASSERT_TRUE(wait_until([&] { return log_->reads == 1; }));
  QAccessibleInterface* refresh = heard(viewer_->refresh_button);
  QAccessibleActionInterface* action = refresh->actionInterface();
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(heard(viewer_->progress)->state().busy);

  // While a check runs the button is disabled, and pressing it does nothing.
  EXPECT_TRUE(refresh->state().disabled);
  // Pressed while disabled, the action starts no check: after the gate opens and the viewer is
  // idle there is still one read.
  action->doAction(QAccessibleActionInterface::pressAction());
  log_->gate.open();
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(log_->reads, 1);

  EXPECT_FALSE(refresh->state().disabled);
  ASSERT_TRUE(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
  // Once enabled, the press action runs a second check as a click would, and its result replaces
  // the text.
  action->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(wait_until([&] { return log_->reads == 2; }));
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(viewer_->result_text->text(), "보고서");

  QAccessibleActionInterface* close = heard(child<QPushButton>("close_button"))->actionInterface();
  ASSERT_NE(close, nullptr);
  // The close button's press closes the window, and the wait ends once window_ is null.
  close->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(wait_until([&] { return window_.isNull(); }));
  EXPECT_TRUE(viewer_->shutting_down);
}

TEST_F(ViewerAccessibilityTest, FocusIsVisibleOnEveryWidgetThatTakesIt) {
  open_settled_viewer(recording_stages(log_, "사용 가능한 크레딧: 0"));
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  std::vector<QWidget*> focusable;
  for (QWidget* widget : window_->findChildren<QWidget*>()) {
    // These are the visible widgets that Tab can reach; exactly the two buttons and the result
    // area qualify.
    if (widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus)) {
      focusable.push_back(widget);
    }
  }
  std::vector<std::string> names;
  names.reserve(focusable.size());
  for (QWidget* widget : focusable) {
    names.push_back(widget->objectName().toStdString());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"close_button", "refresh_button", "result_text"}));

  for (QWidget* widget : focusable) {
    SCOPED_TRACE(widget->objectName().toStdString());
    // From the keyboard, as a user reaches it: focus shows then.
    QWidget* start = QApplication::focusWidget();
    ASSERT_NE(start, nullptr);
    // At most four Tab presses, enough to go round three focus stops from wherever the focus is.
    for (int i = 0; i < 4 && QApplication::focusWidget() != widget; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), widget);
    const QImage focused = widget->grab().toImage();
    // One more Tab moves focus on, and the widget grabbed again must look different.
    QTest::keyClick(widget, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), widget);
    const QImage unfocused = widget->grab().toImage();
    EXPECT_NE(focused, unfocused) << "nothing shows where the focus is";
  }
}

}  // namespace
}  // namespace varnicle::test

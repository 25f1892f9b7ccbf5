// The viewer's window and check cycle, driven through injected stages on the
// offscreen platform with the real widgets.
#include "app/reset_credit_viewer.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <climits>
#include <new>
#include <stdexcept>
#include <string_view>

#include "app/wrap_length_label.hpp"
#include "common/check_failure.hpp"
#include "tests/app/viewer_test_support.hpp"
#include "tests/support/text.hpp"

namespace varnicle::test {
namespace {

// Status line before any check has started.
constexpr char PREPARING[] = "확인을 준비하고 있습니다.";
// Status line while a check runs.
constexpr char CHECKING[] = "Codex 계정 정보를 확인하고 있습니다...";
// Report area text while a check runs; it replaces the previous outcome at once.
constexpr char WAITING[] = "잠시만 기다려 주세요.";
// Failure line for any exception that is not a CheckFailure, so such an exception's own message
// never reaches the screen.
constexpr char GENERIC[] = "예기치 못한 오류가 발생했습니다. 잠시 후 다시 확인해 주세요.";
// The description label's full text; the wrapping tests rely on it filling most of each wrapped
// row.
constexpr char DESCRIPTION[] =
    "현재 Codex 계정의 reset credit 정보를 안전하게 확인합니다. 인증 토큰과 계정 ID는 화면에 "
    "표시하거나 저장하지 않습니다.";

// The report text shown on failure: a fixed heading, an empty line, the one failure line, another
// empty line and fixed advice.
std::string failure_text(const std::string& line) {
  return "오류가 발생했습니다.\n\n" + line +
         "\n\n네트워크 연결과 Codex 로그인 상태를 확인한 뒤 다시 시도해 주세요.";
}

// True if any UTF-16 unit is a precomposed Hangul syllable, U+AC00 to U+D7A3; lone jamo do not
// count.
bool has_hangul(const QString& text) {
  for (QChar c : text) {
    if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) {
      return true;
    }
  }
  return false;
}

using ViewerWindowTest = ViewerTest;

// open_viewer returns before the 50 ms start timer can fire, so this sees the idle state:
// preparing status, empty report, re-check enabled and no read yet.
TEST_F(ViewerWindowTest, StartsIdleWithThePreparingTextsBeforeAnyTimerRuns) {
  ResetCreditViewer& viewer = open_viewer(recording_stages(log_));

  EXPECT_EQ(window_->windowTitle().toStdString(), "Varnicle 확인");
  EXPECT_EQ(child<QLabel>("title")->text().toStdString(), "Varnicle 확인");
  EXPECT_EQ(child<QLabel>("description")->text().toStdString(), DESCRIPTION);
  EXPECT_EQ(viewer.status_text.get(), PREPARING);
  EXPECT_EQ(viewer.status_label->text().toStdString(), PREPARING);
  EXPECT_FALSE(viewer.progress->is_running());
  EXPECT_EQ(viewer.result_text->text(), "");
  EXPECT_TRUE(viewer.refresh_button->isEnabled());
  EXPECT_EQ(viewer.refresh_button->text().toStdString(), "다시 확인");
  EXPECT_TRUE(child<QPushButton>("close_button")->isEnabled());
  EXPECT_EQ(child<QPushButton>("close_button")->text().toStdString(), "닫기");
  EXPECT_FALSE(viewer.request_active);
  EXPECT_FALSE(viewer.shutting_down);
  // The initial size and the minimum are the sizes the layout tests below resize from.
  EXPECT_EQ(window_->size(), QSize(620, 460));
  EXPECT_EQ(window_->minimumSize(), QSize(520, 360));
  EXPECT_EQ(log_->reads, 0);
}

TEST_F(ViewerWindowTest, EveryWidgetIsHeardInKoreanAndTheContainersArePanelsWithoutNames) {
  open_viewer(recording_stages(log_));
  struct Case {
    std::string_view name;
    const char* object_name;
    const char* class_name;
    QAccessible::Role role;
    bool named;  // heard by a Korean name or text of its own
  };
  // Frames are Grouping with no name, so a screen reader passes over them; every named widget must
  // be named in Hangul.
  const Case cases[] = {
      {"window", "window", "QWidget", QAccessible::Window, true},
      {"outer frame", "outer", "QFrame", QAccessible::Grouping, false},
      {"heading", "title", "QLabel", QAccessible::StaticText, true},
      {"description", "description", "QLabel", QAccessible::StaticText, true},
      {"status line", "status_label", "QLabel", QAccessible::StatusBar, true},
      {"busy bar", "progress", "QProgressBar", QAccessible::ProgressBar, true},
      {"report frame", "result_frame", "QFrame", QAccessible::Grouping, false},
      {"report area", "result_text", "QFrame", QAccessible::EditableText, true},
      {"scrollbar", "scrollbar", "QScrollBar", QAccessible::ScrollBar, true},
      {"button row", "button_row", "QFrame", QAccessible::Grouping, false},
      {"re-check button", "refresh_button", "QPushButton", QAccessible::Button, true},
      {"close button", "close_button", "QPushButton", QAccessible::Button, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window is not its own child, so it comes from window_; every other widget is found by
    // object name.
    QWidget* widget = std::string_view(c.object_name) == "window" ? window_.data()
                                                                  : child<QWidget>(c.object_name);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->inherits(c.class_name));
    // What a screen reader says for it, whether its own text or a name.
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(heard, nullptr);
    EXPECT_EQ(heard->role(), c.role);
    const QString name = heard->text(QAccessible::Name);
    if (c.named) {
      // The status line has its first text only once a check starts.
      EXPECT_TRUE(has_hangul(name) || c.object_name == std::string_view("status_label"))
          << name.toStdString();
    } else {
      EXPECT_TRUE(name.isEmpty()) << name.toStdString();
    }
    // Read at every focus move: only the window, which no focus move reads,
    // says what it is for.
    const QString description = heard->text(QAccessible::Description);
    if (c.role == QAccessible::Window) {
      EXPECT_TRUE(has_hangul(description)) << description.toStdString();
    } else {
      EXPECT_TRUE(description.isEmpty()) << description.toStdString();
    }
  }
}

// From re-check, Tab goes to close, then wraps round to the report area and back to re-check.
TEST_F(ViewerWindowTest, TabMovesFocusThroughTheReportAndTheTwoButtons) {
  open_settled_viewer(recording_stages(log_));
  // Focus only goes to a widget in the active window, so the test activates it and waits before
  // setting focus.
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  auto* report = child<QWidget>("result_text");
  auto* refresh = child<QPushButton>("refresh_button");
  auto* close = child<QPushButton>("close_button");
  refresh->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(wait_until([&] { return refresh->hasFocus(); }));

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), close);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), report);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), refresh);
}

// Geometry of a widget in the window's coordinates.
QRect in_window(QWidget* widget, QWidget* window) {
  // mapTo gives the widget's origin in window coordinates; with its size this is its rectangle
  // there.
  return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

TEST_F(ViewerWindowTest, ShrinkingStopsAtTheMinimumSize) {
  open_settled_viewer(recording_stages(log_));
  // Asking for 300×200 yields the minimum in both dimensions.
  window_->resize(300, 200);
  EXPECT_EQ(window_->size(), QSize(520, 360));
  // What the windows platform asks Qt of every size the user drags the window
  // to: the minimum is taken as it is, whatever the wrapped text's height.
  for (const int width : {520, 620, 1200}) {
    SCOPED_TRACE(width);
    // A height of 360 coming back at all three widths shows the wrapping description does not
    // raise the minimum height at any of them.
    const QSize taken = QLayout::closestAcceptableSize(window_, QSize(width, 360));
    EXPECT_EQ(taken.width(), width);
    EXPECT_EQ(taken.height(), 360);
  }
}

TEST_F(ViewerWindowTest, ExtraSpaceGoesToTheReportAreaAndTheSingleColumn) {
  open_settled_viewer(recording_stages(log_));
  struct Case {
    std::string_view name;
    QSize size;
  };
  const Case cases[] = {
      {"initial size", {620, 460}}, {"minimum size", {520, 360}}, {"wider", {1100, 460}},
      {"taller", {620, 900}},       {"both", {1200, 940}},
  };
  QWidget* title = child<QWidget>("title");
  QWidget* description = child<QWidget>("description");
  QWidget* status = child<QWidget>("status_label");
  QWidget* progress = child<QWidget>("progress");
  QWidget* report = child<QWidget>("result_frame");
  QWidget* refresh = child<QWidget>("refresh_button");
  QWidget* close = child<QWidget>("close_button");

  // Base heights are measured at the initial size; each case's report growth is compared against
  // them.
  ASSERT_TRUE(resize_and_wait(window_, {620, 460}));
  const int base_report_height = report->height();
  const int base_title_height = title->height();
  const int base_description_height = description->height();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(resize_and_wait(window_, c.size));
    const int width = c.size.width();
    // The single column is the window width less a 20 px margin on each side, e.g. 620 − 40 = 580.
    const int column = width - 2 * 20;

    EXPECT_EQ(in_window(title, window_).topLeft(), QPoint(20, 20));
    EXPECT_EQ(title->height(), base_title_height);
    EXPECT_EQ(in_window(status, window_).left(), 20);
    // Narrower than the column: the status label is sized to its text, not stretched.
    EXPECT_LT(status->width(), column);
    EXPECT_EQ(in_window(description, window_).left(), 20);
    EXPECT_EQ(description->width(), column);
    EXPECT_EQ(in_window(progress, window_).left(), 20);
    EXPECT_EQ(progress->width(), column);
    EXPECT_EQ(in_window(report, window_).left(), 20);
    EXPECT_EQ(report->width(), column);
    // The description takes the lines its wrapping needs at this width (in
    // some faces one line more at the minimum width); the report all the rest.
    EXPECT_EQ(description->height(), description->heightForWidth(description->width()));
    // All extra height, less what the description gains by wrapping, goes to the report: at
    // 620×900 with the description unchanged the report is 440 px taller.
    EXPECT_EQ(report->height() - base_report_height,
              (c.size.height() - 460) - (description->height() - base_description_height));

    const QRect refresh_rect = in_window(refresh, window_);
    const QRect close_rect = in_window(close, window_);
    // QRect's right() and bottom() are inclusive, hence the +1: close ends 20 px from the right
    // and bottom edges.
    EXPECT_EQ(close_rect.right() + 1, width - 20);
    EXPECT_EQ(close_rect.bottom() + 1, c.size.height() - 20);
    // Re-check sits 8 px left of close on the same top, and the buttons start 14 px below the
    // report frame.
    EXPECT_EQ(refresh_rect.right() + 1 + 8, close_rect.left());
    EXPECT_EQ(refresh_rect.top(), close_rect.top());
    EXPECT_EQ(close_rect.top(), in_window(report, window_).bottom() + 1 + 14);
  }
}

// The rightmost column of `widget` that holds any pixel unlike its top-left
// corner, the background.
int rightmost_ink(QWidget* widget) {
  // Pixel (0, 0) is taken as the background, so the label must draw no ink in its top-left corner.
  const QImage image = widget->grab().toImage();
  const QRgb background = image.pixel(0, 0);
  // Scanned from the right, so the first column with ink is the rightmost; -1 means nothing was
  // painted.
  for (int x = image.width() - 1; x >= 0; --x) {
    for (int y = 0; y < image.height(); ++y) {
      if (image.pixel(x, y) != background) {
        return x;
      }
    }
  }
  return -1;
}

TEST_F(ViewerWindowTest, DescriptionWrapsAt570PixelsOrAtTheAvailableWidth) {
  open_settled_viewer(recording_stages(log_));
  auto* description = static_cast<WrapLengthLabel*>(child<QWidget>("description"));
  struct Case {
    std::string_view name;
    int window_width;
    int wrap_width;
  };
  // The wrap width is the smaller of 570 and the label's width: at the minimum window the column
  // is 520 − 40 = 480.
  const Case cases[] = {
      {"wider window wraps at 570", 1200, 570},
      {"initial window wraps at 570", 620, 570},
      {"minimum window wraps at the column", 520, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(resize_and_wait(window_, {c.window_width, 460}));
    EXPECT_EQ(description->wrap_width_for(description->width()), c.wrap_width);
    // Ink never passes the wrap width yet comes within 120 px of it, so the text really wraps at
    // that width, not much narrower.
    EXPECT_LE(rightmost_ink(description), c.wrap_width);
    EXPECT_GT(rightmost_ink(description), c.wrap_width - 120);
    // The whole wrapped text fits: nothing is clipped at the bottom.
    EXPECT_GE(description->height(), description->heightForWidth(description->width()));
  }
}

// The label keeps the heights it has measured; a change of text or font must
// never leave it answering with the height of the text it showed before.
TEST_F(ViewerWindowTest, DescriptionHeightFollowsItsTextAndFont) {
  open_settled_viewer(recording_stages(log_));
  auto* description = static_cast<WrapLengthLabel*>(child<QWidget>("description"));
  const QString base_text = description->text();
  const QFont base_font = description->font();
  QFont larger_font = base_font;
  larger_font.setPointSize(base_font.pointSize() * 2);
  struct Case {
    std::string_view name;
    QString text;
    QFont font;
  };
  const Case cases[] = {
      {"as built", base_text, base_font},
      {"text three times as long", base_text + base_text + base_text, base_font},
      {"font twice as large", base_text, larger_font},
      {"back as built", base_text, base_font},
  };
  // The label's own alignment and word-wrap flags, so the measurement wraps as the label does.
  constexpr int FLAGS = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    description->setText(c.text);
    description->setFont(c.font);
    for (const int width : {570, 300, 1200}) {
      const int wrap = description->wrap_width_for(width);
      // Measured in a rectangle of the wrap width and practically unbounded height, so only
      // wrapping decides the height; the last case checks the first pair's height is right again
      // after the changes.
      const int measured = QFontMetrics(c.font, description)
                               .boundingRect(QRect(0, 0, wrap, INT_MAX / 2), FLAGS, c.text)
                               .height();
      EXPECT_EQ(description->heightForWidth(width), measured) << "width " << width;
    }
  }
}

TEST_F(ViewerWindowTest, ScrollbarAndReportAreaFollowEachOther) {
  ResetCreditViewer& viewer = open_settled_viewer(recording_stages(log_));
  auto* scrollbar = child<QScrollBar>("scrollbar");
  std::string many_lines;
  // 500 numbered lines and a trailing line feed make 501 lines, far more than fit, so the maximum
  // top line is well over 400.
  for (int i = 0; i < 500; ++i) {
    many_lines += "줄 " + std::to_string(i) + "\n";
  }
  // _replace_report sets the report directly, without a check.
  viewer._replace_report(many_lines);
  QApplication::processEvents();

  EXPECT_EQ(scrollbar->orientation(), Qt::Vertical);
  EXPECT_TRUE(scrollbar->isVisible());
  EXPECT_EQ(scrollbar->maximum(), viewer.result_text->max_top_line());
  EXPECT_GT(scrollbar->maximum(), 400);

  // Moving the scrollbar scrolls the report, and scrolling the report moves the scrollbar: the
  // binding runs both ways.
  scrollbar->setValue(123);
  EXPECT_EQ(viewer.result_text->top_line(), 123);

  viewer.result_text->scroll_to_line(40);
  EXPECT_EQ(scrollbar->value(), 40);

  // An angle delta of −120, one wheel notch towards the end, sent straight to the report area.
  QWheelEvent down(QPointF(20, 20), viewer.result_text->mapToGlobal(QPointF(20, 20)), QPoint(),
                   QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewer.result_text, &down);
  EXPECT_GT(viewer.result_text->top_line(), 40);
  EXPECT_EQ(scrollbar->value(), viewer.result_text->top_line());

  viewer._replace_report("짧은 보고");
  // A one-line report cannot scroll, so maximum and value both return to 0.
  EXPECT_EQ(scrollbar->maximum(), 0);
  EXPECT_EQ(scrollbar->value(), 0);

  // Long lines wrap, so no scrollbar anywhere in the window may be horizontal.
  for (QScrollBar* bar : window_->findChildren<QScrollBar*>()) {
    EXPECT_EQ(bar->orientation(), Qt::Vertical) << "no horizontal scrollbar";
  }
}

TEST_F(ViewerWindowTest, HeadingAndReportUseTheirFacesAndAKoreanFaceStandsInForThem) {
  // Skipped without a Korean font, since the substitution checks below need one installed.
  if (QFontDatabase::families(QFontDatabase::Korean).isEmpty()) {
    GTEST_SKIP() << "no Korean font installed (scripts/install-deps adds fonts-noto-cjk)";
  }
  open_settled_viewer(recording_stages(log_));
  struct Case {
    std::string_view name;
    const char* object_name;
    const char* family;
    int point_size;
    bool bold;
  };
  const Case cases[] = {
      {"heading", "title", "Segoe UI", 16, true},
      {"report area", "result_text", "맑은 고딕", 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QFont font = child<QWidget>(c.object_name)->font();
    // The requested family, size and weight are kept as set even when that face is absent; the
    // face actually drawn is checked next.
    EXPECT_EQ(font.family().toStdString(), c.family);
    EXPECT_EQ(font.pointSize(), c.point_size);
    EXPECT_EQ(font.bold(), c.bold);
    // Where the Windows face is missing, the face that really draws must be
    // one that has Hangul, not a Latin face with Hangul patched in per glyph.
    const QString drawn = QFontInfo(font).family();
    EXPECT_TRUE(QFontDatabase::writingSystems(drawn).contains(QFontDatabase::Korean))
        << drawn.toStdString();
    // A face left to draw a text alone, without others merged in, must have
    // every character of it: one it lacks would be drawn as a box.
    if (const auto* label = qobject_cast<const QLabel*>(child<QWidget>(c.object_name))) {
      const QFontMetrics metrics(font);
      for (const QChar character : label->text()) {
        EXPECT_TRUE(character.isSpace() || metrics.inFont(character))
            << "U+" << std::hex << int{character.unicode()} << " in " << drawn.toStdString();
      }
    }
  }
}

TEST_F(ViewerWindowTest, ReportAreaPaintsItsColoursBorderAndInnerMargin) {
  ResetCreditViewer& viewer = open_settled_viewer(recording_stages(log_));
  viewer._replace_report("확인 결과 보고서");
  // Without the focus frame and the caret, which the report area draws only
  // while it has the focus.
  viewer.refresh_button->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  // Grabbed after focus moved away, so the image holds only border, background and text.
  const QImage image = viewer.result_text->grab().toImage();
  const QColor white(0xff, 0xff, 0xff);
  const QColor ink(0x1f, 0x29, 0x37);

  // A one-pixel border, then the white background.
  EXPECT_NE(image.pixelColor(0, image.height() / 2), white);
  EXPECT_EQ(image.pixelColor(1, image.height() - 2), white);
  EXPECT_EQ(image.pixelColor(image.width() - 2, 1), white);

  QRect ink_box;
  QColor darkest = white;
  // The union of non-white interior pixels bounds the painted text; the darkest pixel is nearest
  // the pure text colour, as antialiased edges are lighter.
  for (int y = 1; y < image.height() - 1; ++y) {
    for (int x = 1; x < image.width() - 1; ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel == white) {
        continue;
      }
      ink_box |= QRect(x, y, 1, 1);
      if (pixel.lightness() < darkest.lightness()) {
        darkest = pixel;
      }
    }
  }
  ASSERT_FALSE(ink_box.isNull()) << "nothing painted";
  // The text starts after the border and 12 px of margin.
  EXPECT_GE(ink_box.left(), 1 + 12);
  EXPECT_LE(ink_box.left(), 1 + 12 + 3);
  EXPECT_GE(ink_box.top(), 1 + 12);
  EXPECT_LE(ink_box.top(), 1 + 12 + 8);
  // The strokes are the slate text colour, not black: never darker than it,
  // and blue-tinted like it.
  EXPECT_GE(darkest.red(), ink.red() - 2) << darkest.name().toStdString();
  EXPECT_GE(darkest.blue(), ink.blue() - 2) << darkest.name().toStdString();
  EXPECT_GT(darkest.blue(), darkest.red()) << darkest.name().toStdString();
  EXPECT_LT(darkest.lightness(), 110) << darkest.name().toStdString();
}

using CheckCycleTest = ViewerTest;

TEST_F(CheckCycleTest, StartTimerRunsTheFirstCheckFiftyMillisecondsAfterConstruction) {
  const auto constructed = std::chrono::steady_clock::now();
  // With gated stages the check is held until gate.open(), so the viewer can be inspected while
  // the check is in flight.
  ResetCreditViewer& viewer = open_viewer(recording_stages(log_, "보고서", /*gated=*/true));
  EXPECT_EQ(viewer.status_text.get(), PREPARING);

  ASSERT_TRUE(wait_until([&] { return log_->reads == 1; }));
  {
    // The worker thread writes the log, so it is read under its mutex.
    std::lock_guard lock(log_->mutex);
    // The first read comes no sooner than the start timer's 50 ms after construction.
    EXPECT_GE(log_->first_read - constructed, std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(viewer.request_active);
  EXPECT_EQ(viewer.status_text.get(), CHECKING);
  EXPECT_EQ(viewer.result_text->text(), WAITING);
  EXPECT_FALSE(viewer.refresh_button->isEnabled());
  EXPECT_TRUE(viewer.progress->is_running());
  // The busy bar steps every 12 ms; five more steps while the check is held show it is animating,
  // not just shown.
  EXPECT_EQ(viewer.progress->step_interval_ms(), 12);
  const long long steps = viewer.progress->steps_taken();
  EXPECT_TRUE(wait_until([&] { return viewer.progress->steps_taken() >= steps + 5; }))
      << "the busy bar does not move";

  log_->gate.open();
  ASSERT_TRUE(wait_until_idle());
  // Once the gate opens and the viewer is idle, the report is the rendered text and exactly one
  // read happened.
  EXPECT_EQ(viewer.result_text->text(), "보고서");
  EXPECT_FALSE(viewer.progress->is_running());
  EXPECT_EQ(log_->reads, 1);
}

TEST_F(CheckCycleTest, RecheckBeforeTheStartTimerLeavesTheStartTimerNothingToDo) {
  ResetCreditViewer& viewer = open_viewer(recording_stages(log_, "보고서", /*gated=*/true));
  // A click before the start timer fires starts the check at once.
  QTest::mouseClick(viewer.refresh_button, Qt::LeftButton);
  EXPECT_TRUE(viewer.request_active);
  EXPECT_EQ(viewer.status_text.get(), CHECKING);

  ASSERT_TRUE(wait_until([&] { return log_->reads == 1; }));
  log_->gate.open();
  // The record is taken by a poll, the first of which is due after the start
  // timer: by now the start timer has run and found a check in flight.
  ASSERT_TRUE(wait_until_idle());
  // One read in all: the start timer, firing later, must not start a second check.
  EXPECT_EQ(log_->reads, 1);
}

TEST_F(CheckCycleTest, SuccessShowsTheReportExactlyAndTheCompletionTime) {
  // Blanks inside a line and empty lines before the last: shown byte for byte, eight lines in all.
  const std::string report =
      "사용 가능한 크레딧: 2\n\n[크레딧 1]\n상태: available\n제목:   앞뒤 공백  \n\n\n끝";
  ResetCreditViewer& viewer = open_viewer(recording_stages(log_, report));
  ASSERT_TRUE(wait_until_idle());

  // The same fixed timestamp follows the outcome word in every outcome checked in this file.
  EXPECT_EQ(viewer.status_text.get(), "확인 완료 · 2025-03-09 07:05:03");
  EXPECT_EQ(viewer.status_label->text().toStdString(), "확인 완료 · 2025-03-09 07:05:03");
  EXPECT_EQ(viewer.result_text->text(), report);
  EXPECT_EQ(viewer.result_text->line_count(), 8u);
  EXPECT_TRUE(viewer.refresh_button->isEnabled());
  EXPECT_FALSE(viewer.progress->is_running());
  std::lock_guard lock(log_->mutex);
  // The download stage received the token and account ID exactly as the read stage produced them.
  EXPECT_EQ(log_->token, "token-value");
  EXPECT_EQ(log_->account_id, std::optional<std::string>("account-value"));
}

TEST_F(CheckCycleTest, TheWorkerIsAThreadOfItsOwnNamedVarnicle) {
  open_viewer(recording_stages(log_));
  ASSERT_TRUE(wait_until_idle());
  std::lock_guard lock(log_->mutex);
  // The stages ran on a worker thread with this name, never on the test's own thread.
  EXPECT_EQ(log_->thread_name, "varnicle");
  EXPECT_NE(log_->thread_id, std::this_thread::get_id());
}

TEST_F(CheckCycleTest, TheAccountIdIsPassedOnAbsentWhenTheFileHasNone) {
  CheckStages stages = recording_stages(log_);
  // A token with surrounding blanks and no account ID: the token is passed on untrimmed.
  stages.read = [] { return SessionTokens{" token with blanks ", std::nullopt}; };
  open_viewer(stages);
  ASSERT_TRUE(wait_until_idle());
  std::lock_guard lock(log_->mutex);
  EXPECT_EQ(log_->token, " token with blanks ");
  // The outer optional is set only when download ran; its inner value is what download received,
  // here absent.
  ASSERT_TRUE(log_->account_id.has_value()) << "download was not called";
  EXPECT_EQ(*log_->account_id, std::nullopt);
}

TEST_F(CheckCycleTest, EveryFailureEndsAsOneCleanLineInTheFailureText) {
  enum class Stage { kRead, kDownload, kRender };
  struct Case {
    std::string_view name;
    Stage stage;
    std::function<void()> fail;
    std::string shown;
  };
  // "\n" becomes one space, "\r\n" two and the tab one, giving 21 code points before the
  // syllables; 178 of the 300 syllables bring the shown text to 199, then the ellipsis.
  const std::string long_message = "자격 증명 파일을\n읽을 수\r\n없습니다\t" + repeat("가", 300);
  // Line breaks and the tab become spaces; the text is cut to 199 code points
  // and an ellipsis.
  const std::string long_shown =
      "자격 증명 파일을 읽을 수  없습니다 " + repeat("가", 199 - 21) + "…";
  const std::string expired = "HTTP 401: 자격 증명 만료 또는 올바른 Authorization 헤더 누락/오류";
  // A CheckFailure shows its own line; every other exception, std::bad_alloc and a thrown int
  // included, shows the generic line, so the runtime_error's text never appears.
  const Case cases[] = {
      {"sign-in CheckFailure with line breaks over 200 code points", Stage::kRead,
       [&] { throw CheckFailure(long_message); }, long_shown},
      {"request CheckFailure", Stage::kDownload, [&] { throw CheckFailure(expired); }, expired},
      {"render CheckFailure", Stage::kRender, [] { throw CheckFailure("보고서 실패"); },
       "보고서 실패"},
      {"sign-in other exception", Stage::kRead,
       [] { throw std::runtime_error("token-value leaked"); }, GENERIC},
      {"request other exception", Stage::kDownload,
       [] { throw std::system_error(std::make_error_code(std::errc::connection_reset)); }, GENERIC},
      {"render other exception", Stage::kRender, [] { throw std::out_of_range("render"); },
       GENERIC},
      {"out of memory", Stage::kRead, [] { throw std::bad_alloc(); }, GENERIC},
      {"not an exception class at all", Stage::kDownload, [] { throw 42; }, GENERIC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh log and viewer per case, so counts and outcomes do not carry over.
    auto log = std::make_shared<StageLog>();
    CheckStages stages = recording_stages(log);
    auto fail = c.fail;
    // Only the chosen stage is replaced; the others stay recording ones, so a failure is tried at
    // each point of the pipeline.
    switch (c.stage) {
      case Stage::kRead:
        stages.read = [fail]() -> SessionTokens {
          fail();
          return {};
        };
        break;
      case Stage::kDownload:
        stages.download = [fail](const std::string&,
                                 const std::optional<std::string>&) -> JsonObject {
          fail();
          return {};
        };
        break;
      case Stage::kRender:
        stages.render = [fail](const JsonObject&) -> std::string {
          fail();
          return {};
        };
        break;
    }
    ResetCreditViewer& viewer = open_viewer(stages);
    ASSERT_TRUE(wait_until_idle());
    EXPECT_EQ(viewer.status_text.get(), "확인 실패 · 2025-03-09 07:05:03");
    EXPECT_EQ(viewer.result_text->text(), failure_text(c.shown));
    // No part of the token appears in the report, whatever the exception carried.
    EXPECT_EQ(viewer.result_text->text().find("token-value"), std::string::npos);
    EXPECT_TRUE(viewer.refresh_button->isEnabled());
    EXPECT_FALSE(viewer.progress->is_running());
    // Viewer and window are torn down before the next case's open_viewer.
    viewer_.reset();
    delete window_.data();
  }
}

TEST_F(CheckCycleTest, RecheckIsDisabledAndIgnoredWhileACheckRuns) {
  ResetCreditViewer& viewer = open_viewer(recording_stages(log_, "보고서", /*gated=*/true));
  ASSERT_TRUE(wait_until([&] { return log_->reads == 1; }));
  // Re-check is disabled while the check runs.
  EXPECT_FALSE(viewer.refresh_button->isEnabled());

  // A click on the disabled button and a direct refresh() both leave the running check alone, so
  // only one read happens.
  QTest::mouseClick(viewer.refresh_button, Qt::LeftButton);
  viewer.refresh();
  EXPECT_EQ(viewer.status_text.get(), CHECKING);

  log_->gate.open();
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(log_->reads, 1);

  // After the check ends re-check works again and starts a second read.
  QTest::mouseClick(viewer.refresh_button, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return log_->reads == 2; }));
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(log_->reads, 2);
}

// Space on 다시 확인, as a keyboard user presses it: twice, and held (one
// press, the keyboard's repeats, one release).
TEST_F(CheckCycleTest, SpaceOnRecheckMovesTheFocusToTheReportAndNeverReachesClose) {
  struct Case {
    std::string_view name;
    int repeats;  // auto-repeated presses while Space is held
    int presses;  // whole presses
  };
  const Case cases[] = {
      {"pressed once", 0, 1},
      {"pressed twice", 0, 2},
      {"pressed three times", 0, 3},
      {"held", 20, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<StageLog>();
    ResetCreditViewer& viewer = open_settled_viewer(recording_stages(log, "보고서"));
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    viewer.refresh_button->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(wait_until([&] { return viewer.refresh_button->hasFocus(); }));
    // No event is handled between the presses: every press after the first
    // comes while the check it started runs.
    bool closed = false;
    QObject::connect(window_, &QObject::destroyed, [&closed] { closed = true; });

    // Each press goes to whatever has focus at that moment, so once the first press starts a check
    // the later ones land on the report area.
    for (int press = 0; press < c.presses; ++press) {
      QWidget* target = QApplication::focusWidget();
      QTest::sendKeyEvent(QTest::KeyAction::Press, target, Qt::Key_Space, ' ', Qt::NoModifier);
      for (int r = 0; r < c.repeats; ++r) {
        // Auto-repeat arrives as release and press pairs flagged autorepeat, as a held key
        // produces, each sent to the current focus widget.
        QKeyEvent repeat_release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", true);
        QApplication::sendEvent(QApplication::focusWidget(), &repeat_release);
        QKeyEvent repeat_press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
        QApplication::sendEvent(QApplication::focusWidget(), &repeat_press);
      }
      QTest::sendKeyEvent(QTest::KeyAction::Release, QApplication::focusWidget(), Qt::Key_Space,
                          ' ', Qt::NoModifier);
      // After each release focus is on the report area, not on close, which follows re-check in
      // the Tab order.
      EXPECT_EQ(QApplication::focusWidget(), viewer.result_text.data()) << "after press " << press;
    }
    ASSERT_TRUE(wait_until_idle());
    EXPECT_FALSE(closed) << "Space closed the window";
    EXPECT_FALSE(viewer.shutting_down);
    // Later presses and repeats start no check of their own.
    EXPECT_EQ(log->reads, 2) << "one check at start-up, one from Space";
    // The check's end moves nothing.
    EXPECT_EQ(QApplication::focusWidget(), viewer.result_text.data());
    EXPECT_TRUE(viewer.refresh_button->isEnabled());
    viewer_.reset();
    delete window_.data();
  }
}

// Each check's end, told to assistive technology without a focus move: the
// announcer shows with the outcome and the count or the failure's line, while
// the status line keeps its own text.
TEST_F(CheckCycleTest, EveryCheckEndIsAnnouncedWithItsResult) {
  struct Case {
    std::string_view name;
    bool fails;
    const char* said;
    const char* status;
  };
  const Case cases[] = {
      {"success", false, "확인 완료. 사용 가능한 크레딧 2개.", "확인 완료 · 2025-03-09 07:05:03"},
      {"failure", true, "확인 실패. 한 줄 오류", "확인 실패 · 2025-03-09 07:05:03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckStages stages = recording_stages(log_, "사용 가능한 크레딧: 2\n\n[크레딧 1]");
    if (c.fails) {
      stages.read = []() -> SessionTokens { throw CheckFailure("한 줄 오류"); };
    }
    ResetCreditViewer& viewer = open_viewer(stages);
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    // The announcer exists from construction but stays hidden until a check ends.
    ASSERT_NE(viewer.announcer, nullptr);
    EXPECT_FALSE(viewer.announcer->isVisible()) << "announced before any check ended";
    ASSERT_TRUE(wait_until_idle());
    // Idle alone is not enough: the announcer shows only once its announcement is made, so this
    // waits for that too.
    ASSERT_TRUE(wait_until([&] { return viewer.announcer->isVisible(); }));
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(viewer.announcer);
    // Heard as a notification named by the spoken outcome, with no description; the success case
    // carries the same count as the report's first line.
    EXPECT_EQ(heard->role(), QAccessible::Notification);
    EXPECT_EQ(heard->text(QAccessible::Name).toStdString(), c.said);
    EXPECT_EQ(heard->text(QAccessible::Description).toStdString(), "");
    EXPECT_EQ(viewer.status_label->text().toStdString(), c.status);
    // The status bar is heard by the text it shows.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(viewer.status_label)
                  ->text(QAccessible::Name)
                  .toStdString(),
              c.status);
    // Nothing to see: no size, outside the layout, never the focus.
    EXPECT_TRUE(viewer.announcer->size().isEmpty());
    EXPECT_EQ(viewer.announcer->focusPolicy(), Qt::NoFocus);
    viewer_.reset();
    delete window_.data();
  }
}

TEST_F(CheckCycleTest, AnAnnouncementWaitsForTheWindowToBeActive) {
  // A bare window, not the viewer's, so the announcer's wait for activation is tested alone.
  auto* window = new QWidget;
  auto* announcer = new Announcer(window);  // the window's child
  announcer->announce(QStringLiteral("확인 완료"));
  // Announcing in a window that is not active only holds the text: waiting() is true and nothing
  // shows.
  EXPECT_TRUE(announcer->waiting()) << "the window is not shown, so not active";
  EXPECT_FALSE(announcer->isVisible());
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  // Activation ends the wait within 500 ms, showing the announcer with the held text as its
  // accessible name.
  EXPECT_TRUE(wait_until([&] { return announcer->isVisible(); }, 500))
      << "the activation did not end the wait";
  EXPECT_EQ(announcer->accessibleName().toStdString(), "확인 완료");
  // Deleting the window deletes the announcer, its child.
  delete window;
}

TEST_F(CheckCycleTest, ASecondCheckClearsThePreviousOutcomeAtOnce) {
  auto first_done = std::make_shared<std::atomic<bool>>(false);
  CheckStages stages = recording_stages(log_, "첫 보고서");
  auto second_gate = std::make_shared<Latch>();
  // exchange(true) returns false only on the first call, so the first render returns at once and
  // every later one waits on second_gate, holding the second check in flight.
  stages.render = [first_done, second_gate](const JsonObject&) {
    if (first_done->exchange(true)) {
      second_gate->wait();
      return std::string("둘째 보고서");
    }
    return std::string("첫 보고서");
  };
  ResetCreditViewer& viewer = open_viewer(stages);
  ASSERT_TRUE(wait_until_idle());
  ASSERT_EQ(viewer.result_text->text(), "첫 보고서");

  QTest::mouseClick(viewer.refresh_button, Qt::LeftButton);
  // Straight after the click, before the second render, the first report is already gone.
  EXPECT_EQ(viewer.result_text->text(), WAITING);
  EXPECT_EQ(viewer.status_text.get(), CHECKING);
  EXPECT_TRUE(viewer.progress->is_running());

  second_gate->open();
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(viewer.result_text->text(), "둘째 보고서");
}

TEST_F(CheckCycleTest, WhileIdleThePollKeepsRunningAndChangesNothing) {
  ResetCreditViewer& viewer = open_viewer(recording_stages(log_, "보고서"));
  ASSERT_TRUE(wait_until_idle());
  // Status after the first check, kept to compare after idle time.
  const std::string status = viewer.status_text.get();

  // Several poll intervals with an empty inbox: nothing may change. (This
  // watches for an absence, so it has to let time pass.)
  QTest::qWait(4 * UI_POLL_INTERVAL_MS);
  EXPECT_EQ(viewer.status_text.get(), status);
  EXPECT_EQ(viewer.result_text->text(), "보고서");
  EXPECT_TRUE(viewer.refresh_button->isEnabled());
  EXPECT_EQ(log_->reads, 1) << "the poll never starts a check";

  // The poll is still alive: a record that appears is taken.
  viewer.inbox->put(std::make_unique<const BackgroundResult>(BackgroundResult{false, "늦은 실패"}));
  ASSERT_TRUE(wait_until([&] { return viewer.result_text->text() == failure_text("늦은 실패"); }));
}

TEST_F(CheckCycleTest, ClosingDuringACheckClosesAtOnceAndShowsNothingMore) {
  struct Case {
    std::string_view name;
    std::function<void(QWidget* window)> close;
  };
  // Both ways of closing: the close button and a close request on the window.
  const Case cases[] = {
      {"close button",
       [](QWidget* window) {
         QTest::mouseClick(window->findChild<QPushButton*>("close_button"), Qt::LeftButton);
       }},
      {"window close request", [](QWidget* window) { window->close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<StageLog>();
    ResetCreditViewer& viewer = open_viewer(recording_stages(log, "보고서", /*gated=*/true));
    ASSERT_TRUE(wait_until([&] { return log->reads == 1; }));

    // Closing while the check is held hides the window at once and sets shutting_down, without
    // waiting for the worker.
    c.close(window_);
    EXPECT_TRUE(viewer.shutting_down);
    EXPECT_FALSE(window_->isVisible());
    // The window is destroyed, so window_ turns null, while the worker is still held.
    ASSERT_TRUE(wait_until([&] { return window_.isNull(); }));

    log->gate.open();
    // Once the gate opens the worker completes its check; finished counts completed checks.
    ASSERT_TRUE(wait_until([&] { return log->finished == 1; }));
    // Polls would have taken the record within an interval; none may run.
    QTest::qWait(3 * UI_POLL_INTERVAL_MS);
    // The result is still in the inbox, untaken, and the check itself succeeded.
    std::unique_ptr<const BackgroundResult> untaken = viewer.inbox->try_take();
    ASSERT_NE(untaken, nullptr) << "a poll ran after close";
    EXPECT_TRUE(untaken->succeeded);
    // refresh() after close starts no check: reads stays at 1.
    viewer.refresh();
    EXPECT_EQ(log->reads, 1);
    // viewer_ outlives the destroyed window and is released here before the next case.
    viewer_.reset();
  }
}

TEST_F(CheckCycleTest, ClosingWithinTheFirstFiftyMillisecondsStartsNoCheck) {
  open_viewer(recording_stages(log_));
  // Closed before the 50 ms start timer fires: even after 150 ms no read has happened.
  window_->close();
  ASSERT_TRUE(wait_until([&] { return window_.isNull(); }));
  QTest::qWait(150);
  EXPECT_EQ(log_->reads, 0);
}

}  // namespace
}  // namespace varnicle::test

/*
 * Helpers for the report area's tests. code_points decodes UTF-8 with Qt and counts UCS-4 units,
 * so malformed bytes count as Qt's replacements. worst_case_shaped_report writes a two-line
 * header, then numbered five-line credit blocks with an empty line between each pair. The fixture
 * builds a window with the report area above a button, activates it, focuses the area and fetches
 * its accessibility text interface, failing setup if any of these cannot be had.
 */
#include "tests/app/report_view/report_view_test_support.hpp"

#include <QString>
#include <QTest>
#include <QVBoxLayout>

namespace varnicle::test {

int code_points(std::string_view text) {
  return static_cast<int>(
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4().size());
}

std::string worst_case_shaped_report(int blocks) {
  std::string text = "사용 가능한 크레딧: 0\n\n";
  for (int n = 1; n <= blocks; ++n) {
    text += "[크레딧 " + std::to_string(n) + "]\n상태: -\n제목: -\n지급 시각: -\n만료 시각: -";
    if (n < blocks) {
      text += "\n\n";
    }
  }
  return text;
}

void FocusedReportViewTest::SetUp() {
  window_ = std::make_unique<QWidget>();
  auto* column = new QVBoxLayout(window_.get());
  view_ = new ReportView(window_.get());
  view_->setFrameStyle(QFrame::Box | QFrame::Plain);
  view_->set_padding(12);
  other_ = new QPushButton(QStringLiteral("다른 곳"), window_.get());
  column->addWidget(view_);
  column->addWidget(other_);
  window_->resize(420, 320);
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  // Focus is granted only inside the active window, hence the activation wait first; the fixture
  // then waits for hasFocus instead of assuming it.
  view_->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view_->hasFocus(); }));
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view_);
  ASSERT_NE(accessible, nullptr);
  accessible_ = accessible;
  text_ = accessible->textInterface();
  ASSERT_NE(text_, nullptr);
}

}  // namespace varnicle::test

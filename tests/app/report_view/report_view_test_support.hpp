// Shared pieces of the report area's tests: texts shaped like the largest
// report, code point counts as assistive technology makes them, and a fixture
// that owns a focused report area with its text interface.
#pragma once

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>

#include "app/report_view/report_view.hpp"

namespace varnicle::test {

// Code points in `text`, as assistive technology counts.
int code_points(std::string_view text);

// The shape of the report for a 1 MiB response of empty credit objects, with
// `blocks` credit blocks.
std::string worst_case_shaped_report(int blocks);

// A report area in a window of its own, shown and active, the area focused,
// with the text interface at hand.
class FocusedReportViewTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // The caret as a code point offset, and the selected text.
  int caret() const { return text_->cursorPosition(); }
  std::string selected() const { return view_->selected_text(); }
  QString at(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const {
    return text_->textAtOffset(offset, boundary, start, end);
  }

  std::unique_ptr<QWidget> window_;
  ReportView* view_ = nullptr;
  QPushButton* other_ = nullptr;
  QAccessibleInterface* accessible_ = nullptr;
  QAccessibleTextInterface* text_ = nullptr;
};

}  // namespace varnicle::test

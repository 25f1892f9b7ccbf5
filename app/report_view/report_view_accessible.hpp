// The report area as assistive technology sees it: a read-only, multi-line
// text whose whole content, caret and selection can be read and set.
//
// Offsets are in characters (code points), as AT-SPI counts them; inside Qt a
// line is UTF-16 and the view keeps UTF-8, and every conversion goes through
// the view's index (ReportTextIndex), so no call copies or scans the whole
// report: one look-up costs a binary search, a scan of at most one block and
// the layout of one line, whatever the length of the report. Only a question
// about the whole (the text from start to end, every character count up to a
// part not yet indexed) costs the whole.
//
// Units of text, as Qt's own text widgets count them: a character is a
// grapheme (a letter with its combining marks, an emoji with its modifiers);
// a word and a sentence as Unicode's text segmentation finds them within a
// line; a line (LineBoundary) is one row on screen, a paragraph
// (ParagraphBoundary) one line of the report up to its LF. Lines and
// paragraphs are given without their LF.
//
// Thread-safety: UI thread only, like the view.
#pragma once

#include <QAccessibleWidget>
#include <optional>
#include <string>
#include <string_view>

#include "app/accessibility.hpp"
#include "app/report_view/report_view.hpp"

namespace varnicle {

class ReportViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ReportViewAccessible(ReportView* view);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::State state() const override;
  QString text(QAccessible::Text kind) const override;

  void selection(int index, int* start, int* end) const override;
  int selectionCount() const override;
  // There is one selection: adding one where there is none sets it, and
  // adding a second one does nothing.
  void addSelection(int start, int end) override;
  void removeSelection(int index) override;
  void setSelection(int index, int start, int end) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int start, int end) const override;
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                           int* end) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                          int* end) const override;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                       int* end) const override;
  int characterCount() const override;
  // In screen coordinates, for every character: where it is drawn, and for
  // one whose line is not on screen a place outside the window, above it or
  // below it as its line is above or below the view, as far from the
  // window's edge as the line is from the area's, so that the places keep
  // the order of the text (scrollToSubstring brings the line on screen).
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int start, int end) override;
  // The report has no formatting of its own: one attribute, its language
  // (Korean), the same over the whole text.
  QString attributes(int offset, int* start, int* end) const override;

 private:
  ReportView* view() const;
  // Byte of character `offset`, or false for an offset outside 0..count.
  bool byte_for(int offset, std::size_t* byte) const;
  int offset_of(std::size_t byte) const;
  // The unit of `boundary` that holds character `offset`; none for an offset
  // outside 0..count.
  std::optional<ReportView::Span> unit_holding(int offset,
                                               QAccessible::TextBoundaryType boundary) const;
  QString answer(ReportView::Span span, int* start, int* end) const;
};

// The most characters of the text an announcement of a replaced report
// carries. The whole text is always there to read through the interface; an
// announcement is what a screen reader may speak at once, and a report of
// millions of lines announced whole would cost the window and the screen
// reader tens of megabytes and a long stall each time.
inline constexpr std::size_t ANNOUNCED_CHARACTERS = 10000;

// What an announcement carries of `text`: all of it, or its first
// ANNOUNCED_CHARACTERS characters cut back to the end of the last whole line
// among them.
QString announced_text(std::string_view text);

// The events the view sends. Each does nothing while no assistive technology
// listens (QAccessible::isActive() is false), so that the view costs nothing
// extra then.
//
// The text was replaced: `old_text` removed, then the view's text inserted,
// both at 0, each as its first ANNOUNCED_CHARACTERS characters (whole lines
// where the text is longer).
void announce_text_replaced(ReportView* view, const std::string& old_text,
                            const std::string& new_text);
void announce_caret_moved(ReportView* view);
void announce_selection_changed(ReportView* view);

}  // namespace varnicle

#include "app/report_view/report_view_accessible.hpp"

#include <QAccessible>
#include <algorithm>
#include <optional>
#include <string_view>

#include "app/report_view/utf16_positions.hpp"
#include "common/unicode.hpp"

namespace varnicle {
namespace {

ReportView::Unit unit_for(QAccessible::TextBoundaryType boundary) {
  switch (boundary) {
    case QAccessible::CharBoundary:
      return ReportView::Unit::kCharacter;
    case QAccessible::WordBoundary:
      return ReportView::Unit::kWord;
    case QAccessible::SentenceBoundary:
      return ReportView::Unit::kSentence;
    case QAccessible::LineBoundary:
      return ReportView::Unit::kRow;
    case QAccessible::ParagraphBoundary:
      return ReportView::Unit::kLine;
    case QAccessible::NoBoundary:
      break;
  }
  return ReportView::Unit::kAll;
}

// The answer for an offset outside the text.
QString nowhere(int* start, int* end) {
  *start = *end = -1;
  return {};
}

}  // namespace

QString announced_text(std::string_view text) {
  std::size_t characters = 0;
  std::size_t end = 0;
  while (end < text.size() && characters < ANNOUNCED_CHARACTERS) {
    ++end;
    while (end < text.size() && is_utf8_continuation_byte(text[end])) {
      ++end;
    }
    ++characters;
  }
  if (end < text.size()) {
    const std::size_t line_end = text.rfind('\n', end);
    if (line_end != std::string_view::npos && line_end > 0) {
      end = line_end;
    }
  }
  return qstring_of(text.substr(0, end));
}

ReportViewAccessible::ReportViewAccessible(ReportView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

ReportView* ReportViewAccessible::view() const { return static_cast<ReportView*>(widget()); }

void* ReportViewAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) {
    return static_cast<QAccessibleTextInterface*>(this);
  }
  return QAccessibleWidget::interface_cast(type);
}

QAccessible::State ReportViewAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.readOnly = true;
  state.editable = false;
  state.multiLine = true;
  state.selectableText = true;
  return state;
}

QString ReportViewAccessible::text(QAccessible::Text kind) const {
  // The name says what the area is; its content is the text below, never
  // squeezed into a name or a value.
  if (kind == QAccessible::Value) {
    return {};
  }
  return QAccessibleWidget::text(kind);
}

bool ReportViewAccessible::byte_for(int offset, std::size_t* byte) const {
  if (offset < 0) {
    return false;
  }
  *byte = view()->byte_of(static_cast<std::size_t>(offset));
  // byte_of gives the end for every offset from the count on; only the count
  // itself is a place in the text.
  return *byte < view()->text().size() ||
         static_cast<std::size_t>(offset) == view()->character_count();
}

int ReportViewAccessible::offset_of(std::size_t byte) const {
  return clamp_to_int(view()->character_of(byte));
}

QString ReportViewAccessible::answer(ReportView::Span span, int* start, int* end) const {
  *start = offset_of(span.from);
  *end = offset_of(span.to);
  return view()->text_of(span);
}

void ReportViewAccessible::selection(int index, int* start, int* end) const {
  *start = *end = 0;
  if (index == 0 && view()->has_selection()) {
    const ReportView::Span s = view()->selection();
    *start = offset_of(s.from);
    *end = offset_of(s.to);
  }
}

int ReportViewAccessible::selectionCount() const { return view()->has_selection() ? 1 : 0; }

void ReportViewAccessible::addSelection(int start, int end) {
  if (!view()->has_selection()) {
    setSelection(0, start, end);
  }
}

void ReportViewAccessible::removeSelection(int index) {
  if (index == 0 && view()->has_selection()) {
    view()->set_caret(view()->caret());
  }
}

void ReportViewAccessible::setSelection(int index, int start, int end) {
  if (index != 0) {
    return;
  }
  view()->set_selection(view()->byte_of(static_cast<std::size_t>(std::max(start, 0))),
                        view()->byte_of(static_cast<std::size_t>(std::max(end, 0))));
}

int ReportViewAccessible::cursorPosition() const { return offset_of(view()->caret()); }

void ReportViewAccessible::setCursorPosition(int position) {
  view()->set_caret(view()->byte_of(static_cast<std::size_t>(std::max(position, 0))));
}

QString ReportViewAccessible::text(int start, int end) const {
  if (start < 0 || end <= start) {
    return {};
  }
  return view()->text_of({view()->byte_of(static_cast<std::size_t>(start)),
                          view()->byte_of(static_cast<std::size_t>(end))});
}

std::optional<ReportView::Span> ReportViewAccessible::unit_holding(
    int offset, QAccessible::TextBoundaryType boundary) const {
  std::size_t byte = 0;
  if (!byte_for(offset, &byte)) {
    return std::nullopt;
  }
  return view()->unit_at(byte, unit_for(boundary));
}

QString ReportViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundary,
                                           int* start, int* end) const {
  const std::optional<ReportView::Span> here = unit_holding(offset, boundary);
  if (!here) {
    return nowhere(start, end);
  }
  return answer(*here, start, end);
}

QString ReportViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary,
                                              int* start, int* end) const {
  const std::optional<ReportView::Span> here = unit_holding(offset, boundary);
  if (!here) {
    return nowhere(start, end);
  }
  const ReportView::Unit unit = unit_for(boundary);
  const std::size_t size = view()->text().size();
  if (unit == ReportView::Unit::kAll || here->to >= size) {
    return answer({size, size}, start, end);
  }
  ReportView::Span next = view()->unit_at(here->to, unit);
  if (next.from < here->to || next == *here) {
    // `here` ends at an LF, which is no part of a word, row or line: the
    // next one starts after it.
    next = view()->unit_at(here->to + 1, unit);
  }
  return answer(next, start, end);
}

QString ReportViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary,
                                               int* start, int* end) const {
  const std::optional<ReportView::Span> here = unit_holding(offset, boundary);
  if (!here) {
    return nowhere(start, end);
  }
  const ReportView::Unit unit = unit_for(boundary);
  if (unit == ReportView::Unit::kAll || here->from == 0) {
    return answer({0, 0}, start, end);
  }
  // The unit that holds the character just before this one; at the start of
  // a line that character is the LF before it.
  return answer(view()->unit_at(here->from - 1, unit), start, end);
}

int ReportViewAccessible::characterCount() const { return clamp_to_int(view()->character_count()); }

QRect ReportViewAccessible::characterRect(int offset) const {
  std::size_t byte = 0;
  if (!byte_for(offset, &byte)) {
    return {};
  }
  const QRect drawn = view()->character_rect(byte);
  if (!drawn.isEmpty()) {
    return {view()->mapToGlobal(drawn.topLeft()), drawn.size()};
  }
  // A character that is not drawn has a place all the same, in the order of
  // the text: a screen reader finds the lines on screen by a binary search
  // over the characters' places. Not where it would be drawn, though: a
  // screen reader's flat review takes in every character whose place lies
  // within the window, and the window's other rows lie just above and below
  // the area. So a line above the view lies above the window, as far above
  // its top edge as it would be above the area's, and a line below lies as
  // far below the window's bottom edge.
  const QRect place = view()->character_extents(byte);
  const QRect area = view()->text_area();
  const QWidget* window = view()->window();
  const QRect window_rect(window->mapToGlobal(QPoint(0, 0)), window->size());
  const QPoint at = view()->mapToGlobal(place.topLeft());
  const QPoint area_top = view()->mapToGlobal(area.topLeft());
  const QPoint area_bottom = view()->mapToGlobal(area.bottomLeft());
  const int shift = place.top() < area.top() ? window_rect.top() - area_top.y()
                                             : window_rect.bottom() - area_bottom.y();
  return {at + QPoint(0, shift), place.size()};
}

int ReportViewAccessible::offsetAtPoint(const QPoint& point) const {
  const QPoint local = view()->mapFromGlobal(point);
  if (!view()->rect().contains(local)) {
    return -1;
  }
  return offset_of(view()->character_at(local));
}

void ReportViewAccessible::scrollToSubstring(int start, int end) {
  const std::size_t from = view()->byte_of(static_cast<std::size_t>(std::max(start, 0)));
  const std::size_t to = view()->byte_of(static_cast<std::size_t>(std::max(end, 0)));
  // The end first, then the start, so that the start is on screen even when
  // the whole does not fit.
  view()->scroll_into_view(to);
  view()->scroll_into_view(from);
}

QString ReportViewAccessible::attributes(int offset, int* start, int* end) const {
  (void)offset;
  *start = 0;
  *end = characterCount();
  // The one attribute through which AT-SPI carries a text's language, for the
  // readers that choose a voice by it.
  return QStringLiteral("language:ko;");
}

void announce_text_replaced(ReportView* view, const std::string& old_text,
                            const std::string& new_text) {
  if (!QAccessible::isActive()) {
    return;
  }
  if (!old_text.empty()) {
    QAccessibleTextRemoveEvent removed(view, 0, announced_text(old_text));
    QAccessible::updateAccessibility(&removed);
  }
  if (!new_text.empty()) {
    QAccessibleTextInsertEvent inserted(view, 0, announced_text(new_text));
    QAccessible::updateAccessibility(&inserted);
  }
}

void announce_caret_moved(ReportView* view) {
  if (!QAccessible::isActive()) {
    return;
  }
  QAccessibleTextCursorEvent moved(view, clamp_to_int(view->character_of(view->caret())));
  QAccessible::updateAccessibility(&moved);
}

void announce_selection_changed(ReportView* view) {
  if (!QAccessible::isActive()) {
    return;
  }
  const ReportView::Span s = view->selection();
  QAccessibleTextSelectionEvent changed(view, clamp_to_int(view->character_of(s.from)),
                                        clamp_to_int(view->character_of(s.to)));
  QAccessible::updateAccessibility(&changed);
}

}  // namespace varnicle

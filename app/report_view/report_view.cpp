/*
 * The report area's widget: it owns the ReportTextIndex, builds a fresh ReportLayout from that
 * index, the font and the text area for each question about geometry, and keeps only the scroll
 * state (top_, max_top_, page_lines_), the caret and anchor, and timers. set_text resets the
 * index, scans one short slice at once and leaves the rest to a zero-interval timer that calls
 * continue_indexing until the index is complete. Keys, mouse and accessibility requests all change
 * the caret and anchor through place, which snaps both to character starts, may scroll, restarts
 * the blink, repaints and announces changes. recompute_view is the single place that updates the
 * vertical view and emits vertical_view_changed, so it must run after anything that changes the
 * line count, font, padding or size.
 */
#include "app/report_view/report_view.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>
#include <optional>
#include <string_view>

#include "app/accessibility.hpp"
#include "app/messages.hpp"
#include "app/report_view/caret_motion.hpp"
#include "app/report_view/report_view_accessible.hpp"
#include "app/report_view/utf16_positions.hpp"

namespace varnicle {
namespace {

// Finding the line starts of a report of tens of megabytes takes longer than
// the UI thread may be busy at once, so it runs in slices of this length.
constexpr std::chrono::milliseconds INDEX_SLICE(4);

}  // namespace

// Built without a parent and given it last: while a base class is being
// built, assistive technology that asks about the new widget would be
// described a plain frame, and Qt keeps the first description it made.
ReportView::ReportView(QWidget* parent) : QFrame(nullptr) {
  install_accessibility();
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::IBeamCursor);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  // While a drag is held above or below the text area, each tick scrolls one line toward the
  // pointer (autoscroll_step).
  autoscroll_.setInterval(50);
  connect(&autoscroll_, &QTimer::timeout, this, [this] { autoscroll_step(); });
  // Zero interval: the next slice runs as soon as the events that arrived
  // meanwhile have been handled.
  index_timer_.setInterval(0);
  connect(&index_timer_, &QTimer::timeout, this, [this] { continue_indexing(); });
  // Each tick repaints only the caret's rectangle, widened by 3 px sideways and 1 px vertically to
  // cover the caret stroke drawn in paintEvent.
  connect(&blink_, &QTimer::timeout, this, [this] {
    caret_shown_ = !caret_shown_;
    update(character_rect(caret_).adjusted(-3, -1, 3, 1));
  });
  setParent(parent);
}

ReportView::~ReportView() = default;

void ReportView::set_text(std::string text) {
  set_text(std::make_shared<const std::string>(std::move(text)));
}

void ReportView::set_text(std::shared_ptr<const std::string> text) {
  // The text it replaces, kept until assistive technology has been told.
  const std::shared_ptr<const std::string> replaced = index_.shared_text();
  // Taken before reset, which sets both ends to 0: a caret already at 0 with no selection has
  // nothing to announce.
  const bool caret_moves = caret_ != 0;
  const bool selection_goes = has_selection();
  index_.reset(std::move(text));
  // One slice runs here so the first screenful is known on return; a short text completes at once,
  // and the timer left running for an earlier text is stopped.
  if (!index_.index_until(std::chrono::steady_clock::now() + INDEX_SLICE)) {
    index_timer_.start();
  } else {
    index_timer_.stop();
  }
  anchor_ = caret_ = 0;
  // Negative, so the next Up or Down takes its column from the new caret.
  wanted_x_ = -1;
  dragging_ = false;
  autoscroll_.stop();
  recompute_view(0);
  restart_blink();
  update();
  // `replaced` keeps the old string alive for this comparison, since the index no longer holds it.
  announce_text_replaced(this, *replaced, this->text());
  if (caret_moves) {
    announce_caret_moved(this);
  }
  if (selection_goes) {
    announce_selection_changed(this);
  }
}

void ReportView::continue_indexing() {
  if (index_.index_until(std::chrono::steady_clock::now() + INDEX_SLICE)) {
    index_timer_.stop();
  }
  // The top stays, but max_top_ grows as lines become known, so the signal lets the linked
  // scrollbar widen its range.
  recompute_view(top_);
  // The lines at the bottom of the view may have just become known.
  update();
}

QString ReportView::plain_text() const { return qstring_of(text()); }

QString ReportView::text_of(Span span) const {
  // Both ends are clamped and from never passes to: for an 8-byte text, {6, 20} gives bytes 6..8
  // and {10, 5} gives an empty string.
  const std::size_t to = std::min(span.to, text().size());
  const std::size_t from = std::min(span.from, to);
  return qstring_of(std::string_view(text()).substr(from, to - from));
}

std::string ReportView::selected_text() const {
  // selection() lies within the text because place clamps both ends through character_start.
  const Span s = selection();
  return text().substr(s.from, s.to - s.from);
}

void ReportView::select_all() { place(0, text().size(), false); }

void ReportView::set_selection(std::size_t anchor, std::size_t caret) {
  wanted_x_ = -1;
  place(anchor, caret, true);
}

void ReportView::place(std::size_t anchor, std::size_t caret, bool scroll) {
  // character_start clamps past-the-end offsets to the text size and moves an offset inside a
  // multi-byte character back to its first byte.
  anchor = index_.character_start(anchor);
  caret = index_.character_start(caret);
  const bool caret_moved = caret != caret_;
  const Span before = selection();
  const bool had_selection = has_selection();
  anchor_ = anchor;
  caret_ = caret;
  // A change is reported only when a selection appears, disappears or changes its ends: moving a
  // bare caret from 3 to 5 reports the caret alone.
  const bool selection_changed =
      had_selection != has_selection() || (has_selection() && before != selection());
  if (scroll) {
    scroll_into_view(caret_);
  }
  restart_blink();
  update();
  if (caret_moved) {
    announce_caret_moved(this);
  }
  if (selection_changed) {
    announce_selection_changed(this);
  }
}

void ReportView::copy_selection() const {
  if (!has_selection()) {
    return;
  }
  QGuiApplication::clipboard()->setText(qstring_of(selected_text()));
}

ReportView::Span ReportView::unit_at(std::size_t byte, Unit unit) const {
  return layout().unit_at(byte, unit);
}

QRect ReportView::character_rect(std::size_t byte) const {
  return layout().character_rect(top_, byte);
}

QRect ReportView::character_extents(std::size_t byte) const {
  return layout().character_extents(top_, byte);
}

QStringList ReportView::wrapped_rows(std::size_t line) const { return layout().wrapped_rows(line); }

void ReportView::set_padding(int pixels) {
  padding_ = std::max(0, pixels);
  recompute_view(top_);
  update();
}

QSize ReportView::sizeHint() const { return {400, 240}; }

QSize ReportView::minimumSizeHint() const {
  const int frame = 2 * frameWidth() + 2 * padding_;
  return {frame + fontMetrics().averageCharWidth() * 4, frame + fontMetrics().height()};
}

void ReportView::scroll_to_line(int line) {
  // Clamped to max_top_, which only covers lines known at the last recompute_view; an unchanged
  // top emits nothing.
  const int target = std::clamp(line, 0, max_top_);
  if (target == top_) {
    return;
  }
  recompute_view(target);
  update();
}

void ReportView::scroll_into_view(std::size_t byte) {
  // line_of may scan further, so the line count can exceed the one the view was laid out for;
  // max_top_ is refreshed first or the clamp would stop short of the line.
  const int line = clamp_to_int(index_.line_of(byte));
  if (line_count() != laid_out_lines_) {
    recompute_view(top_);
  }
  // A page can hold fewer lines lower down (wrapped lines), so settle in a
  // few steps at most.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (line < top_) {
      scroll_to_line(line);
    } else if (line >= top_ + page_lines_) {
      scroll_to_line(line - page_lines_ + 1);
    } else {
      return;
    }
  }
}

// Cheap to make: it holds only a pointer to the index, the font and the rectangle.
ReportLayout ReportView::layout() const { return {index_, font(), text_area()}; }

QRect ReportView::text_area() const {
  return contentsRect().adjusted(padding_, padding_, -padding_, -padding_);
}

void ReportView::recompute_view(int wanted_top) {
  const ReportLayout::VerticalView view = layout().vertical_view(wanted_top);
  const bool changed =
      view.top != top_ || view.max_top != max_top_ || view.page_lines != page_lines_;
  top_ = view.top;
  max_top_ = view.max_top;
  page_lines_ = view.page_lines;
  // Recorded so scroll_into_view can tell when indexing has added lines since the last layout.
  laid_out_lines_ = line_count();
  if (changed) {
    emit vertical_view_changed(top_, max_top_, page_lines_);
  }
}

void ReportView::scroll_by(int lines) {
  // The sum is done in long long so a large `lines` cannot overflow int before the clamp.
  scroll_to_line(
      static_cast<int>(std::clamp<long long>(static_cast<long long>(top_) + lines, 0, max_top_)));
}

std::size_t ReportView::position_at(QPoint pos) const {
  return layout().position_at(top_, pos, false);
}

std::size_t ReportView::character_at(QPoint pos) const {
  return layout().position_at(top_, pos, true);
}

bool ReportView::move_caret_for(const QKeyEvent& event) {
  const std::optional<KeyMotion> key = key_motion(event);
  if (!key) {
    return false;
  }
  // The pointer lets move_caret keep or update the column across successive vertical moves.
  const CaretMove move =
      move_caret(layout(), key->motion, anchor_, caret_, key->select, page_lines_, &wanted_x_);
  // The view scrolls by the move's lines first (e.g. for a page key), then place scrolls only as
  // far as the caret still needs.
  if (move.scroll_lines != 0) {
    scroll_by(move.scroll_lines);
  }
  // With Shift the anchor stays and the selection grows; otherwise the anchor collapses onto the
  // new caret.
  place(key->select ? anchor_ : move.caret, move.caret, true);
  return true;
}

void ReportView::restart_blink() {
  caret_shown_ = true;
  const int flash = QApplication::cursorFlashTime();
  // Each phase lasts half the flash time (1000 ms gives a toggle every 500 ms); a flash time of 0
  // or no focus leaves the caret shown and still, and it is drawn only with focus.
  if (hasFocus() && flash > 0) {
    blink_.start(flash / 2);
  } else {
    blink_.stop();
  }
}

void ReportView::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  if (hasFocus()) {
    // The focus frame: inside the border, in the selection colour, so it
    // shows on any theme and never moves the text.
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRect(QRectF(contentsRect()).adjusted(1, 1, -1, -1));
  }
  const QRect area = text_area();
  // The clip keeps the horizontal padding drawable but cuts off the vertical padding, so a partly
  // visible bottom line never draws into it.
  painter.setClipRect(contentsRect().adjusted(0, padding_, 0, -padding_) & event->rect());
  painter.setPen(palette().color(QPalette::Text));
  const Span selected = selection();
  const bool draw_caret = hasFocus() && caret_shown_;
  const int caret_width = std::max(2, style()->pixelMetric(QStyle::PM_TextCursorWidth));
  const ReportLayout lines = layout();
  qreal y = area.top();
  // Only known lines are drawn; lines past the index's scanned part wait for continue_indexing.
  for (std::size_t i = static_cast<std::size_t>(top_); i < line_count() && y <= area.bottom();
       ++i) {
    qreal h = 0;
    const std::unique_ptr<QTextLayout> layout = lines.lay_out(i, &h);
    QList<QTextLayout::FormatRange> selections;
    const std::size_t begin = index_.line_start(i);
    const std::size_t end = index_.line_end(i);
    const std::string_view bytes = index_.line_bytes(i);
    // The selection clipped to this line: selection {5, 30} on a line spanning bytes 10..20 gives
    // 10..20, turned into UTF-16 offsets for QTextLayout.
    const std::size_t from = std::max(selected.from, begin);
    const std::size_t to = std::min(selected.to, end);
    if (has_selection() && from < to) {
      QTextLayout::FormatRange range;
      range.start = utf16_position(bytes, from - begin);
      range.length = utf16_position(bytes, to - begin) - range.start;
      range.format.setBackground(palette().brush(QPalette::Highlight));
      range.format.setForeground(palette().brush(QPalette::HighlightedText));
      selections.push_back(range);
    }
    // Lines above the dirty region are still laid out so that y advances by their heights, but are
    // not drawn, which keeps a caret blink cheap.
    if (y + h >= event->rect().top()) {
      layout->draw(&painter, QPointF(area.left(), y), selections);
      // caret_ == end puts the caret after the last character, before the LF.
      if (draw_caret && caret_ >= begin && caret_ <= end) {
        layout->drawCursor(&painter, QPointF(area.left(), y), utf16_position(bytes, caret_ - begin),
                           caret_width);
      }
    }
    y += h;
  }
}

void ReportView::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  recompute_view(top_);
}

void ReportView::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    recompute_view(top_);
    update();
  }
}

void ReportView::focusInEvent(QFocusEvent* event) {
  QFrame::focusInEvent(event);
  restart_blink();
  update();
}

void ReportView::focusOutEvent(QFocusEvent* event) {
  QFrame::focusOutEvent(event);
  restart_blink();
  update();
}

void ReportView::wheelEvent(QWheelEvent* event) {
  // 120 units are one notch; touchpads send smaller steps, which add up.
  wheel_remainder_ += event->angleDelta().y();
  // Integer division truncates toward zero, so the remainder keeps its sign: three touchpad steps
  // of 40 make one notch, and -130 gives -1 notch with -10 left over.
  const int notches = wheel_remainder_ / 120;
  wheel_remainder_ -= notches * 120;
  if (notches != 0) {
    // A positive delta, away from the user, scrolls up, by the system's lines per notch for each
    // notch.
    scroll_by(-notches * QApplication::wheelScrollLines());
  }
  event->accept();
}

void ReportView::keyPressEvent(QKeyEvent* event) {
  const bool menu_key = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
  const bool shift_f10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
  if (menu_key || shift_f10) {
    event->accept();
    const QRect caret = character_rect(caret_);
    // The menu opens under the caret, or at the widget's centre when the caret's line is off
    // screen and its rectangle is empty.
    const QPoint at = caret.isEmpty() ? rect().center() : caret.bottomLeft();
    QContextMenuEvent opened(QContextMenuEvent::Keyboard, at, mapToGlobal(at), event->modifiers());
    contextMenuEvent(&opened);
    return;
  }
  if (event->matches(QKeySequence::Copy)) {
    copy_selection();
  } else if (event->matches(QKeySequence::SelectAll)) {
    select_all();
  } else if (!move_caret_for(*event)) {
    // Typing, pasting and deleting have nothing to act on: the text is the
    // report and only the viewer replaces it.
    event->ignore();
    return;
  }
  event->accept();
}

void ReportView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QFrame::mousePressEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  wanted_x_ = -1;
  const auto since_double = std::chrono::steady_clock::now() - double_click_at_;
  // A third press within the double-click interval and drag distance of the last double click
  // selects the line; clearing the time makes a fourth press an ordinary click.
  if (since_double < std::chrono::milliseconds(QApplication::doubleClickInterval()) &&
      (pos - double_click_pos_).manhattanLength() <= QApplication::startDragDistance()) {
    double_click_at_ = {};
    const Span line = unit_at(position_at(pos), Unit::kLine);
    place(line.from, line.to, false);
    return;
  }
  const std::size_t at = position_at(pos);
  // Shift keeps the existing anchor, extending the selection to the click.
  place(event->modifiers() & Qt::ShiftModifier ? anchor_ : at, at, false);
  dragging_ = true;
  last_drag_pos_ = pos;
}

void ReportView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QFrame::mouseDoubleClickEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  const Span word = unit_at(position_at(pos), Unit::kWord);
  place(word.from, word.to, false);
  double_click_at_ = std::chrono::steady_clock::now();
  double_click_pos_ = pos;
  // The press that began this double click set dragging_; clearing it keeps a later move from
  // replacing the selected word.
  dragging_ = false;
}

void ReportView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
    return;
  }
  drag_to(event->position().toPoint());
}

void ReportView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    return;
  }
  if (dragging_) {
    // The release point is applied as a last drag step before autoscroll stops.
    drag_to(event->position().toPoint());
    dragging_ = false;
    autoscroll_.stop();
  }
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (has_selection() && clipboard->supportsSelection()) {
    // On platforms with a primary selection, the selection made with the mouse is offered there as
    // well.
    clipboard->setText(qstring_of(selected_text()), QClipboard::Selection);
  }
}

void ReportView::drag_to(QPoint pos) {
  last_drag_pos_ = pos;
  place(anchor_, position_at(pos), false);
  const QRect area = text_area();
  const bool outside = pos.y() < area.top() || pos.y() > area.bottom();
  // The timer starts once and is left running while the pointer stays outside, so ticks keep their
  // regular pace.
  if (outside && !autoscroll_.isActive()) {
    autoscroll_.start();
  }
  if (!outside) {
    autoscroll_.stop();
  }
}

void ReportView::autoscroll_step() {
  if (!dragging_) {
    autoscroll_.stop();
    return;
  }
  scroll_by(last_drag_pos_.y() < text_area().top() ? -1 : 1);
  // The same pointer position now falls on another line after the scroll, so the caret follows the
  // scrolled text.
  place(anchor_, position_at(last_drag_pos_), false);
}

void ReportView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy =
      menu.addAction(qstring_of(app_messages::COPY_ACTION), this, [this] { copy_selection(); });
  copy->setEnabled(has_selection());
  QAction* all =
      menu.addAction(qstring_of(app_messages::SELECT_ALL_ACTION), this, [this] { select_all(); });
  // Opened from the keyboard, the menu starts on its first item that can be
  // chosen, as menus do, so that a screen reader, which follows the
  // highlighted item, hears the menu open. Once it shows: an item of a hidden
  // menu is no focus to speak.
  QTimer highlight_first;
  if (event->reason() == QContextMenuEvent::Keyboard) {
    // Copy is disabled without a selection, so Select All is then the first choosable item.
    QAction* first = copy->isEnabled() ? copy : all;
    highlight_first.setSingleShot(true);
    connect(&highlight_first, &QTimer::timeout, &menu,
            [&menu, first] { menu.setActiveAction(first); });
    highlight_first.start(0);
  }
  menu.exec(event->globalPos());
}

}  // namespace varnicle

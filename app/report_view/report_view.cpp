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
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

#include "app/accessibility.hpp"
#include "app/report_view/report_view_accessible.hpp"

namespace varnicle {
namespace {

// Lengths of one code point's UTF-8 form, judged by its first byte. A stray
// continuation byte counts as one, as QString::fromUtf8 turns it into U+FFFD.
std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead >= 0xF0) {
    return 4;
  }
  if (lead >= 0xE0) {
    return 3;
  }
  if (lead >= 0xC0) {
    return 2;
  }
  return 1;
}

// UTF-16 position (as QTextLayout counts) of byte `bytes` of `line`.
int utf16_position(std::string_view line, std::size_t bytes) {
  int units = 0;
  std::size_t i = 0;
  while (i < bytes && i < line.size()) {
    const std::size_t n = utf8_sequence_length(static_cast<unsigned char>(line[i]));
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

// Byte offset in `line` of UTF-16 position `units`, on a code point boundary.
std::size_t utf8_offset(std::string_view line, int units) {
  std::size_t i = 0;
  while (units > 0 && i < line.size()) {
    const std::size_t n = utf8_sequence_length(static_cast<unsigned char>(line[i]));
    units -= n == 4 ? 2 : 1;
    i = std::min(i + n, line.size());
  }
  return i;
}

// The characters at which Qt's text layout starts a new row by itself: LINE
// SEPARATOR, and PARAGRAPH SEPARATOR, which some Qt versions treat alike.
// Inside a report line they show as spaces, so that only LF ends a line.
bool breaks_layout_line(char16_t c) { return c == 0x2028 || c == 0x2029; }

// Finding the line starts of a report of tens of megabytes takes longer than
// the UI thread may be busy at once, so it runs in slices of this length.
constexpr std::chrono::milliseconds INDEX_SLICE(4);

int clamp_to_int(std::size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// The caret moves a key can make.
enum class Motion {
  next_character,
  previous_character,
  next_word,
  previous_word,
  next_row,
  previous_row,
  next_page,
  previous_page,
  row_start,
  row_end,
  line_start,
  line_end,
  text_start,
  text_end,
};

struct KeyMotion {
  QKeySequence::StandardKey move;
  QKeySequence::StandardKey select;
  Motion motion;
};

constexpr KeyMotion KEY_MOTIONS[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Motion::next_character},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
     Motion::previous_character},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Motion::next_word},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Motion::previous_word},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Motion::next_row},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Motion::previous_row},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Motion::next_page},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Motion::previous_page},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Motion::row_start},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Motion::row_end},
    {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, Motion::line_start},
    {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, Motion::line_end},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Motion::text_start},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Motion::text_end},
};

// The row of `layout` that shows UTF-16 position `position`: a position
// where one row ends and the next begins belongs to the next.
int row_of(const QTextLayout& layout, int position) {
  for (int r = 0; r + 1 < layout.lineCount(); ++r) {
    const QTextLine row = layout.lineAt(r);
    if (position < row.textStart() + row.textLength()) {
      return r;
    }
  }
  return std::max(0, layout.lineCount() - 1);
}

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
  autoscroll_.setInterval(50);
  connect(&autoscroll_, &QTimer::timeout, this, [this] { autoscroll_step(); });
  // Zero interval: the next slice runs as soon as the events that arrived
  // meanwhile have been handled.
  index_timer_.setInterval(0);
  connect(&index_timer_, &QTimer::timeout, this, [this] { continue_indexing(); });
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
  const bool caret_moves = caret_ != 0;
  const bool selection_goes = has_selection();
  index_.reset(std::move(text));
  if (!index_.index_until(std::chrono::steady_clock::now() + INDEX_SLICE)) {
    index_timer_.start();
  } else {
    index_timer_.stop();
  }
  anchor_ = caret_ = 0;
  wanted_x_ = -1;
  dragging_ = false;
  autoscroll_.stop();
  recompute_view(0);
  restart_blink();
  update();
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
  recompute_view(top_);
  // The lines at the bottom of the view may have just become known.
  update();
}

QString ReportView::plain_text() const {
  return QString::fromUtf8(text().data(), clamp_to_int(text().size()));
}

QString ReportView::text_of(Span span) const {
  const std::size_t to = std::min(span.to, text().size());
  const std::size_t from = std::min(span.from, to);
  return QString::fromUtf8(text().data() + from, clamp_to_int(to - from));
}

std::string ReportView::selected_text() const {
  const Span s = selection();
  return text().substr(s.from, s.to - s.from);
}

void ReportView::select_all() { place(0, text().size(), false); }

void ReportView::set_selection(std::size_t anchor, std::size_t caret) {
  wanted_x_ = -1;
  place(anchor, caret, true);
}

void ReportView::place(std::size_t anchor, std::size_t caret, bool scroll) {
  anchor = index_.character_start(anchor);
  caret = index_.character_start(caret);
  const bool caret_moved = caret != caret_;
  const Span before = selection();
  const bool had_selection = has_selection();
  anchor_ = anchor;
  caret_ = caret;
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
  const std::string selected = selected_text();
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8(selected.data(), clamp_to_int(selected.size())));
}

ReportView::Span ReportView::unit_at(std::size_t byte, Unit unit) const {
  const std::size_t size = text().size();
  if (unit == Unit::all) {
    return {0, size};
  }
  byte = index_.character_start(byte);
  const std::size_t line = index_.line_of(byte);
  const std::size_t start = index_.line_start(line);
  const std::size_t end = index_.line_end(line);
  if (unit == Unit::line) {
    return {start, end};
  }
  if (unit == Unit::character && byte == end) {
    return {end, std::min(end + 1, size)};
  }
  const std::string_view bytes = index_.line_bytes(line);
  const int position = utf16_position(bytes, byte - start);
  const auto span = [&](int from, int to) {
    return Span{start + utf8_offset(bytes, from), start + utf8_offset(bytes, to)};
  };
  if (unit == Unit::row) {
    qreal height = 0;
    const std::unique_ptr<QTextLayout> layout = layout_line(line, &height);
    const QTextLine row = layout->lineAt(row_of(*layout, position));
    return span(row.textStart(), row.textStart() + row.textLength());
  }
  const QString shown = layout_text(line);
  const auto type = unit == Unit::character ? QTextBoundaryFinder::Grapheme
                    : unit == Unit::word    ? QTextBoundaryFinder::Word
                                            : QTextBoundaryFinder::Sentence;
  const int length = static_cast<int>(shown.size());
  if (length == 0) {
    return {start, start};
  }
  QTextBoundaryFinder finder(type, shown);
  // At the end of the line: the last unit, which ends there.
  const int inside = std::min(position, length - 1);
  finder.setPosition(inside);
  const qsizetype before = finder.isAtBoundary() ? inside : finder.toPreviousBoundary();
  finder.setPosition(inside);
  const qsizetype after = finder.toNextBoundary();
  return span(before < 0 ? 0 : static_cast<int>(before),
              after < 0 ? length : static_cast<int>(after));
}

QRect ReportView::character_rect(std::size_t byte) const {
  byte = index_.character_start(byte);
  const std::size_t line = index_.line_of(byte);
  if (line < static_cast<std::size_t>(top_)) {
    return {};
  }
  const QRect area = text_area();
  qreal y = area.top();
  for (std::size_t i = static_cast<std::size_t>(top_); i < line_count(); ++i) {
    if (y > area.bottom()) {
      return {};
    }
    qreal height = 0;
    const std::unique_ptr<QTextLayout> layout = layout_line(i, &height);
    if (i == line) {
      const std::string_view bytes = index_.line_bytes(line);
      const int position = utf16_position(bytes, byte - index_.line_start(line));
      const QTextLine row = layout->lineAt(row_of(*layout, position));
      const qreal x = row.cursorToX(position);
      const Span next = unit_at(byte, Unit::character);
      const int next_position = utf16_position(bytes, next.to - index_.line_start(line));
      qreal width = fontMetrics().horizontalAdvance(QLatin1Char(' '));
      if (next.to > byte && next_position > position &&
          next_position <= row.textStart() + row.textLength()) {
        width = row.cursorToX(next_position) - x;
      }
      return QRectF(area.left() + x, y + row.y(), std::max<qreal>(width, 1), row.height())
          .toAlignedRect();
    }
    y += height;
  }
  return {};
}

QStringList ReportView::wrapped_rows(std::size_t line) const {
  QStringList rows;
  if (line >= line_count()) {
    return rows;
  }
  qreal height = 0;
  const std::unique_ptr<QTextLayout> layout = layout_line(line, &height);
  for (int i = 0; i < layout->lineCount(); ++i) {
    const QTextLine row = layout->lineAt(i);
    rows.push_back(layout->text().mid(row.textStart(), row.textLength()));
  }
  return rows;
}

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
  const int target = std::clamp(line, 0, max_top_);
  if (target == top_) {
    return;
  }
  recompute_view(target);
  update();
}

void ReportView::scroll_into_view(std::size_t byte) {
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

QString ReportView::layout_text(std::size_t line) const {
  const std::string_view bytes = index_.line_bytes(line);
  QString shown = QString::fromUtf8(bytes.data(), clamp_to_int(bytes.size()));
  for (QChar& c : shown) {
    if (breaks_layout_line(c.unicode())) {
      c = QLatin1Char(' ');
    }
  }
  return shown;
}

std::unique_ptr<QTextLayout> ReportView::layout_line(std::size_t line, qreal* height) const {
  auto layout = std::make_unique<QTextLayout>(layout_text(line), font());
  QTextOption option;
  // Break at word boundaries; a single word wider than the area is broken
  // anywhere rather than running past the edge (there is no horizontal scroll).
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  const qreal width = std::max(1, text_area().width());
  qreal y = 0;
  layout->beginLayout();
  for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
    row.setLeadingIncluded(true);
    row.setLineWidth(width);
    row.setPosition(QPointF(0, y));
    y += row.height();
  }
  layout->endLayout();
  *height = std::max<qreal>(y, fontMetrics().height());
  return layout;
}

QRect ReportView::text_area() const {
  return contentsRect().adjusted(padding_, padding_, -padding_, -padding_);
}

void ReportView::recompute_view(int wanted_top) {
  const qreal available = std::max(1, text_area().height());
  // The last page: as many of the final lines as fit, at least one.
  std::size_t first = line_count();
  qreal used = 0;
  while (first > 0) {
    qreal h = 0;
    layout_line(first - 1, &h);
    if (first < line_count() && used + h > available) {
      break;
    }
    used += h;
    --first;
  }
  const int max_top = clamp_to_int(first);
  const int top = std::clamp(wanted_top, 0, max_top);
  int page = 0;
  used = 0;
  for (std::size_t i = static_cast<std::size_t>(top); i < line_count(); ++i) {
    qreal h = 0;
    layout_line(i, &h);
    if (used + h > available) {
      break;
    }
    used += h;
    ++page;
  }
  page = std::max(page, 1);
  const bool changed = top != top_ || max_top != max_top_ || page != page_lines_;
  top_ = top;
  max_top_ = max_top;
  page_lines_ = page;
  laid_out_lines_ = line_count();
  if (changed) {
    emit vertical_view_changed(top_, max_top_, page_lines_);
  }
}

void ReportView::scroll_by(int lines) {
  scroll_to_line(
      static_cast<int>(std::clamp<long long>(static_cast<long long>(top_) + lines, 0, max_top_)));
}

std::size_t ReportView::position_at(QPoint pos) const { return hit(pos, false); }

std::size_t ReportView::character_at(QPoint pos) const { return hit(pos, true); }

std::size_t ReportView::hit(QPoint pos, bool on_character) const {
  const QRect area = text_area();
  if (pos.y() < area.top()) {
    return index_.line_start(static_cast<std::size_t>(top_));
  }
  qreal y = area.top();
  std::size_t last_shown = static_cast<std::size_t>(top_);
  for (std::size_t i = static_cast<std::size_t>(top_); i < line_count(); ++i) {
    if (y > area.bottom()) {
      break;
    }
    qreal h = 0;
    const std::unique_ptr<QTextLayout> layout = layout_line(i, &h);
    if (pos.y() < y + h) {
      const qreal local_y = pos.y() - y;
      for (int r = 0; r < layout->lineCount(); ++r) {
        const QTextLine row = layout->lineAt(r);
        if (local_y < row.y() + row.height() || r + 1 == layout->lineCount()) {
          const int cursor = row.xToCursor(
              pos.x() - area.left(),
              on_character ? QTextLine::CursorOnCharacter : QTextLine::CursorBetweenCharacters);
          return index_.line_start(i) + utf8_offset(index_.line_bytes(i), cursor);
        }
      }
    }
    y += h;
    last_shown = i;
  }
  return index_.line_end(last_shown);
}

qreal ReportView::x_of(std::size_t byte) const {
  const std::size_t line = index_.line_of(byte);
  qreal height = 0;
  const std::unique_ptr<QTextLayout> layout = layout_line(line, &height);
  const int position = utf16_position(index_.line_bytes(line), byte - index_.line_start(line));
  return layout->lineAt(row_of(*layout, position)).cursorToX(position);
}

std::size_t ReportView::row_step(std::size_t from, int direction) {
  if (wanted_x_ < 0) {
    wanted_x_ = x_of(from);
  }
  const std::size_t line = index_.line_of(from);
  qreal height = 0;
  std::unique_ptr<QTextLayout> layout = layout_line(line, &height);
  const int position = utf16_position(index_.line_bytes(line), from - index_.line_start(line));
  int row = row_of(*layout, position) + direction;
  std::size_t target = line;
  if (row < 0) {
    if (line == 0) {
      return 0;
    }
    target = line - 1;
    layout = layout_line(target, &height);
    row = layout->lineCount() - 1;
  } else if (row >= layout->lineCount()) {
    const std::size_t end = index_.line_end(line);
    if (end >= text().size()) {
      return text().size();
    }
    target = index_.line_of(end + 1);
    layout = layout_line(target, &height);
    row = 0;
  }
  const int cursor = layout->lineAt(row).xToCursor(wanted_x_);
  return index_.line_start(target) + utf8_offset(index_.line_bytes(target), cursor);
}

bool ReportView::moved_caret(QKeyEvent* event, std::size_t* to, bool* select) {
  const KeyMotion* found = nullptr;
  for (const KeyMotion& k : KEY_MOTIONS) {
    if (event->matches(k.move) || event->matches(k.select)) {
      found = &k;
      *select = event->matches(k.select);
      break;
    }
  }
  if (found == nullptr) {
    return false;
  }
  const std::size_t size = text().size();
  const Motion motion = found->motion;
  const bool vertical = motion == Motion::next_row || motion == Motion::previous_row ||
                        motion == Motion::next_page || motion == Motion::previous_page;
  if (!vertical) {
    wanted_x_ = -1;
  }
  const auto next_character = [&](std::size_t p) {
    return p >= size ? size : unit_at(p, Unit::character).to;
  };
  const auto previous_character = [&](std::size_t p) {
    return p == 0 ? 0 : unit_at(index_.character_start(p - 1), Unit::character).from;
  };
  const auto blank = [&](Span s) { return text_of(s).trimmed().isEmpty(); };
  std::size_t p = caret_;
  switch (motion) {
    case Motion::next_character:
      // Without Shift, a selection collapses to the end it points to.
      p = has_selection() && !*select ? selection().to : next_character(p);
      break;
    case Motion::previous_character:
      p = has_selection() && !*select ? selection().from : previous_character(p);
      break;
    case Motion::next_word: {
      // To the start of the next word: past the rest of this one and the
      // blanks after it.
      Span word = unit_at(p, Unit::word);
      p = word.to > p ? word.to : next_character(p);
      word = unit_at(p, Unit::word);
      if (p < size && word.from == p && blank(word)) {
        p = word.to;
      }
      break;
    }
    case Motion::previous_word: {
      if (p == 0) {
        break;
      }
      Span word = unit_at(index_.character_start(p - 1), Unit::word);
      p = word.from < p ? word.from : previous_character(p);
      if (p > 0 && blank(word) && word.from == p) {
        p = unit_at(index_.character_start(p - 1), Unit::word).from;
      }
      break;
    }
    case Motion::next_row:
      p = row_step(p, 1);
      break;
    case Motion::previous_row:
      p = row_step(p, -1);
      break;
    case Motion::next_page:
    case Motion::previous_page: {
      const int direction = motion == Motion::next_page ? 1 : -1;
      for (int i = 0; i < page_lines_; ++i) {
        p = row_step(p, direction);
      }
      // The page turns with the caret, so the caret keeps its place on screen.
      scroll_by(direction * page_lines_);
      break;
    }
    case Motion::row_start:
      p = unit_at(p, Unit::row).from;
      break;
    case Motion::row_end: {
      const Span row = unit_at(p, Unit::row);
      const Span line = unit_at(p, Unit::line);
      // Inside a wrapped line, the end of a row is before the character at
      // which the row broke; that position is where the next row starts.
      p = row.to >= line.to ? line.to : previous_character(row.to);
      break;
    }
    case Motion::line_start:
      p = unit_at(p, Unit::line).from;
      break;
    case Motion::line_end:
      p = unit_at(p, Unit::line).to;
      break;
    case Motion::text_start:
      p = 0;
      break;
    case Motion::text_end:
      p = size;
      break;
  }
  *to = p;
  return true;
}

void ReportView::restart_blink() {
  caret_shown_ = true;
  const int flash = QApplication::cursorFlashTime();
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
  painter.setClipRect(contentsRect().adjusted(0, padding_, 0, -padding_) & event->rect());
  painter.setPen(palette().color(QPalette::Text));
  const Span selected = selection();
  const bool draw_caret = hasFocus() && caret_shown_;
  const int caret_width = std::max(2, style()->pixelMetric(QStyle::PM_TextCursorWidth));
  qreal y = area.top();
  for (std::size_t i = static_cast<std::size_t>(top_); i < line_count() && y <= area.bottom();
       ++i) {
    qreal h = 0;
    const std::unique_ptr<QTextLayout> layout = layout_line(i, &h);
    QList<QTextLayout::FormatRange> selections;
    const std::size_t begin = index_.line_start(i);
    const std::size_t end = index_.line_end(i);
    const std::string_view bytes = index_.line_bytes(i);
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
    if (y + h >= event->rect().top()) {
      layout->draw(&painter, QPointF(area.left(), y), selections);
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
  const int notches = wheel_remainder_ / 120;
  wheel_remainder_ -= notches * 120;
  if (notches != 0) {
    scroll_by(-notches * QApplication::wheelScrollLines());
  }
  event->accept();
}

void ReportView::keyPressEvent(QKeyEvent* event) {
  std::size_t to = 0;
  bool select = false;
  if (event->matches(QKeySequence::Copy)) {
    copy_selection();
  } else if (event->matches(QKeySequence::SelectAll)) {
    select_all();
  } else if (moved_caret(event, &to, &select)) {
    place(select ? anchor_ : to, to, true);
  } else {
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
  if (since_double < std::chrono::milliseconds(QApplication::doubleClickInterval()) &&
      (pos - double_click_pos_).manhattanLength() <= QApplication::startDragDistance()) {
    double_click_at_ = {};
    const Span line = unit_at(position_at(pos), Unit::line);
    place(line.from, line.to, false);
    return;
  }
  const std::size_t at = position_at(pos);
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
  const Span word = unit_at(position_at(pos), Unit::word);
  place(word.from, word.to, false);
  double_click_at_ = std::chrono::steady_clock::now();
  double_click_pos_ = pos;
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
    drag_to(event->position().toPoint());
    dragging_ = false;
    autoscroll_.stop();
  }
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (has_selection() && clipboard->supportsSelection()) {
    const std::string selected = selected_text();
    clipboard->setText(QString::fromUtf8(selected.data(), clamp_to_int(selected.size())),
                       QClipboard::Selection);
  }
}

void ReportView::drag_to(QPoint pos) {
  last_drag_pos_ = pos;
  place(anchor_, position_at(pos), false);
  const QRect area = text_area();
  const bool outside = pos.y() < area.top() || pos.y() > area.bottom();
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
  place(anchor_, position_at(last_drag_pos_), false);
}

void ReportView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(QStringLiteral("복사"), this, [this] { copy_selection(); });
  copy->setEnabled(has_selection());
  menu.addAction(QStringLiteral("모두 선택"), this, [this] { select_all(); });
  menu.exec(event->globalPos());
}

}  // namespace varnicle

// The report area: a read-only text view that stays responsive for any report.
//
// A successful check can bring a report of tens of megabytes and millions of
// lines (a 1 MiB response of empty credit objects). A QTextDocument-based view
// builds a block and a layout for every line up front, which blocks the UI
// thread for many seconds and costs gigabytes. This view keeps the text as one
// UTF-8 string with an index of line starts and character counts
// (ReportTextIndex) and lays out, paints and hit-tests only the lines that are
// on screen (ReportLayout), so replacing the text costs no copy and a few
// milliseconds, and scrolling, resizing or asking where a character is costs a
// screenful of layout whatever the length of the report.
//
// Lines break only at LF: LINE SEPARATOR and PARAGRAPH SEPARATOR, at which
// Qt's text layout would start a row of its own, show as spaces, so no text
// inside a line can pass for a line of the report.
//
// It scrolls by whole lines. Its vertical view is reported through
// vertical_view_changed and can be moved with scroll_to_line, which is how the
// viewer links it to a separate scrollbar in both directions.
//
// It takes the keyboard focus with Tab or a click and then shows a caret and a
// focus frame. The caret moves by character (a whole grapheme: a Hangul
// syllable, an emoji, a letter with its combining marks), word, row, page and
// to either end (caret_motion.hpp); Shift with any move selects; Ctrl+A
// selects all, Ctrl+C
// copies; a double click selects a word, a triple click a line; dragging the
// mouse selects (past an edge it scrolls). Nothing the user does can change
// the text. Assistive technology reads and moves the same caret and selection
// through ReportViewAccessible (report_view_accessible.hpp), and hears every
// change of the text, the caret and the selection.
//
// Positions are byte offsets into text(), always at the start of a character.
//
// Thread-safety: a widget; UI thread only.
#pragma once

#include <QFrame>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "app/report_view/report_layout.hpp"
#include "app/report_view/report_text_index.hpp"

namespace varnicle {

class ReportView : public QFrame {
  Q_OBJECT
  // The whole text, for tools that read widgets generically (accessibility
  // probes, the process-level tests).
  Q_PROPERTY(QString plainText READ plain_text)

 public:
  // A stretch of the text between two byte offsets, from <= to.
  using Span = TextSpan;
  // The units a position can be widened to.
  using Unit = TextUnit;

  explicit ReportView(QWidget* parent = nullptr);
  ~ReportView() override;

  // Replaces the whole text with `text`, exactly: each LF starts a new line and
  // nothing is trimmed or added. Clears the selection, puts the caret at the
  // start and scrolls to the first line. `text` should be valid UTF-8 (invalid
  // bytes show as U+FFFD). Takes a few milliseconds at most whatever the
  // length: the first screenful is there on return, the rest of the lines
  // become known over the next event loop iterations (see line_count), or at
  // once when something asks about them. Throws only std::bad_alloc.
  void set_text(std::string text);
  // The same, keeping `text` (null counts as empty) rather than a copy of it.
  void set_text(std::shared_ptr<const std::string> text);

  // The text as last set, byte for byte.
  const std::string& text() const noexcept { return index_.text(); }
  QString plain_text() const;

  // Number of lines known so far. A long text is scanned for its line feeds
  // in short slices on the event loop after set_text returns, so that the
  // first lines show at once whatever the length; once indexing_complete(),
  // this is the number of LFs plus one (so the empty text is one line).
  std::size_t line_count() const noexcept { return index_.known_lines(); }
  // True once every line of the text is known.
  bool indexing_complete() const noexcept { return index_.complete(); }
  // The index of the line at the top of the view.
  int top_line() const noexcept { return top_; }
  // The greatest top_line at which the last line is still on screen.
  int max_top_line() const noexcept { return max_top_; }
  // Lines wholly on screen from the top line on (at least 1).
  int page_lines() const noexcept { return page_lines_; }

  // The caret, and the other end of the selection (equal: no selection).
  std::size_t caret() const noexcept { return caret_; }
  std::size_t anchor() const noexcept { return anchor_; }
  Span selection() const noexcept {
    return caret_ < anchor_ ? Span{caret_, anchor_} : Span{anchor_, caret_};
  }
  bool has_selection() const noexcept { return anchor_ != caret_; }
  // The selected part of the text (empty when nothing is selected).
  std::string selected_text() const;
  void select_all();
  // Selects from `anchor` to `caret` (clamped to the text, moved back to the
  // start of a character) and scrolls the caret into view.
  void set_selection(std::size_t anchor, std::size_t caret);
  // Moves the caret there without a selection, and into view.
  void set_caret(std::size_t caret) { set_selection(caret, caret); }
  // Puts the selected text on the clipboard; does nothing without a selection.
  void copy_selection() const;

  // Characters (code points), for assistive technology. Each answer scans at
  // most one block of the text; asking about a part not yet indexed indexes
  // up to it first, so every answer is exact.
  std::size_t character_count() const { return index_.character_count(); }
  std::size_t character_of(std::size_t byte) const { return index_.character_of(byte); }
  std::size_t byte_of(std::size_t character) const { return index_.byte_of(character); }
  // Bytes [span.from, span.to) of the text as a QString.
  QString text_of(Span span) const;
  // The `unit` that holds position `byte`. A line or row ends before its LF;
  // at an LF, the character is the LF itself and the word, sentence, row or
  // line is the last one that ends there. At the end of the text the
  // character is empty and every other unit is the last one.
  Span unit_at(std::size_t byte, Unit unit) const;
  // Where character position `byte` is drawn, in widget coordinates; empty
  // when its line is not on screen.
  QRect character_rect(std::size_t byte) const;
  // Where it is drawn or would be, on screen or not (ReportLayout's
  // character_extents): above the area for a line above the view, below it
  // for one below.
  QRect character_extents(std::size_t byte) const;
  // The caret position nearest to `pos` (widget coordinates) among the lines
  // on screen.
  std::size_t position_at(QPoint pos) const;
  // The start of the character drawn at `pos`, or the nearest one.
  std::size_t character_at(QPoint pos) const;
  // Scrolls as little as needed for position `byte` to be on screen.
  void scroll_into_view(std::size_t byte);

  // The rows that line `line` wraps into at the current width, in order;
  // empty for a line that does not exist.
  QStringList wrapped_rows(std::size_t line) const;

  // Space between the frame and the text on each side, in pixels.
  void set_padding(int pixels);
  // The rectangle the text is drawn in, in widget coordinates.
  QRect text_area() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 public slots:
  // Moves the view so that `line` (clamped to 0..max_top_line) is at the top.
  void scroll_to_line(int line);

 signals:
  // Sent whenever the top line, the greatest top line or the number of lines
  // that fit on screen changes.
  void vertical_view_changed(int top_line, int max_top_line, int page_lines);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // The text as it is laid out now, at the current font and text area.
  ReportLayout layout() const;
  // Lays out the last page and the page at `wanted_top` (clamped), and reports
  // the vertical view when it changed.
  void recompute_view(int wanted_top);
  void scroll_by(int lines);
  // Moves the caret as the key asks; false for a key that moves nothing.
  bool move_caret_for(const QKeyEvent& event);
  // Sets both ends as given; tells assistive technology and repaints when
  // either changed.
  void place(std::size_t anchor, std::size_t caret, bool scroll);
  void restart_blink();
  void drag_to(QPoint pos);
  void autoscroll_step();
  void continue_indexing();

  // Mutable: answering where a later character is may first have to find
  // more line starts, which changes nothing anyone can see.
  mutable ReportTextIndex index_;
  QTimer index_timer_;
  int top_ = 0;
  int max_top_ = 0;
  int page_lines_ = 1;
  // line_count() when the view was last laid out.
  std::size_t laid_out_lines_ = 0;
  int padding_ = 0;
  std::size_t anchor_ = 0;
  std::size_t caret_ = 0;
  // The column that Up, Down and the page keys keep, in pixels; negative
  // when the next vertical move should take it from the caret.
  qreal wanted_x_ = -1;
  bool caret_shown_ = true;
  QTimer blink_;
  bool dragging_ = false;
  QPoint last_drag_pos_;
  QTimer autoscroll_;
  int wheel_remainder_ = 0;
  // A press soon after a double click at the same place selects the line.
  std::chrono::steady_clock::time_point double_click_at_{};
  QPoint double_click_pos_;
};

}  // namespace varnicle

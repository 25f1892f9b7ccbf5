// The report area: a read-only text view that stays responsive for any report.
//
// A successful check can bring a report of tens of megabytes and millions of
// lines (a 1 MiB response of empty credit objects). A QTextDocument-based view
// builds a block and a layout for every line up front, which blocks the UI
// thread for many seconds and costs gigabytes. This view keeps the text as one
// UTF-8 string with an index of line starts and lays out, paints and hit-tests
// only the lines that are on screen, so replacing the text costs one copy and
// one scan for line feeds, and scrolling or resizing costs a screenful of
// layout whatever the length of the report.
//
// It scrolls by whole lines. Its vertical view is reported through
// vertical_view_changed and can be moved with scroll_to_line, which is how the
// viewer links it to a separate scrollbar in both directions. The user can
// select text with the mouse (dragging past an edge scrolls), select all
// (Ctrl+A or the context menu) and copy (Ctrl+C or the context menu); nothing
// the user does can change the text.
//
// Thread-safety: a widget; UI thread only.
#pragma once

#include <QFrame>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QTextLayout;

namespace varnicle {

class ReportView : public QFrame {
  Q_OBJECT
  // The whole text, for tools that read widgets generically (accessibility
  // probes, the process-level tests).
  Q_PROPERTY(QString plainText READ plain_text)

 public:
  explicit ReportView(QWidget* parent = nullptr);
  ~ReportView() override;

  // Replaces the whole text with `text`, exactly: each LF starts a new line and
  // nothing is trimmed or added. Clears the selection and scrolls to the first
  // line. `text` should be valid UTF-8 (invalid bytes show as U+FFFD). Takes
  // a few milliseconds at most whatever the length: the first screenful is
  // there on return, the rest of the lines become known over the next event
  // loop iterations (see line_count). Throws only std::bad_alloc.
  void set_text(std::string text);
  // The same, keeping `text` (null counts as empty) rather than a copy of it.
  void set_text(std::shared_ptr<const std::string> text);

  // The text as last set, byte for byte.
  const std::string& text() const noexcept { return *text_; }
  QString plain_text() const;

  // Number of lines known so far. A long text is scanned for its line feeds
  // in short slices on the event loop after set_text returns, so that the
  // first lines show at once whatever the length; once indexing_complete(),
  // this is the number of LFs plus one (so the empty text is one line).
  std::size_t line_count() const noexcept {
    return indexed_all_ ? line_starts_.size() : line_starts_.size() - 1;
  }
  // True once every line of the text is known.
  bool indexing_complete() const noexcept { return indexed_all_; }
  // The index of the line at the top of the view.
  int top_line() const noexcept { return top_; }
  // The greatest top_line at which the last line is still on screen.
  int max_top_line() const noexcept { return max_top_; }

  // The selected part of the text (empty when nothing is selected).
  std::string selected_text() const;
  void select_all();
  // Puts the selected text on the clipboard; does nothing without a selection.
  void copy_selection() const;

  // The rows that line `line` wraps into at the current width, in order;
  // empty for a line that does not exist.
  QStringList wrapped_rows(std::size_t line) const;

  // Space between the frame and the text on each side, in pixels.
  void set_padding(int pixels);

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
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  std::string_view line_bytes(std::size_t line) const;
  std::size_t line_start(std::size_t line) const { return line_starts_[line]; }
  std::unique_ptr<QTextLayout> layout_line(std::size_t line, qreal* height) const;
  QRect text_area() const;
  std::size_t offset_at(QPoint pos) const;
  // Lays out the last page and the page at `wanted_top` (clamped), and reports
  // the vertical view when it changed.
  void recompute_view(int wanted_top);
  void scroll_by(int lines);
  void drag_to(QPoint pos);
  void autoscroll_step();
  // Finds line starts from index_pos_ on, for one slice of time.
  void index_slice();
  void continue_indexing();

  // Shared so that a large report can be shown straight from the record it
  // arrived in, without a copy on the UI thread. Never null.
  std::shared_ptr<const std::string> text_;
  std::vector<std::size_t> line_starts_;
  // Bytes of text_ scanned for line feeds so far.
  std::size_t index_pos_ = 0;
  bool indexed_all_ = true;
  QTimer index_timer_;
  int top_ = 0;
  int max_top_ = 0;
  int page_lines_ = 1;
  int padding_ = 0;
  // The selection runs between two byte offsets into text_, in either order.
  std::size_t anchor_ = 0;
  std::size_t caret_ = 0;
  bool dragging_ = false;
  QPoint last_drag_pos_;
  QTimer autoscroll_;
  int wheel_remainder_ = 0;
};

}  // namespace varnicle

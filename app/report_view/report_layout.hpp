// The lines of a report as the report area lays them out: rows, heights, the
// vertical view, and which position is drawn where.
//
// The area shows a report of any length by laying out only the lines it
// needs, one QTextLayout per line, made afresh for each question and never
// kept: a screenful costs a screenful of layout whatever the length of the
// report. A ReportLayout is that layout for one font and one text area; it
// holds no state of its own beyond them, so the view makes one whenever it
// asks, and a test makes one over an index without a widget.
//
// Lines break only at LF: LINE SEPARATOR and PARAGRAPH SEPARATOR, at which
// Qt's text layout would start a row of its own, are laid out as spaces, so no
// text inside a line can pass for a line of the report. A line wider than the
// area wraps at word boundaries, and a word wider than the area anywhere.
//
// Positions are byte offsets into the index's text; every position this
// returns is at the start of a character.
//
// Thread-safety: none; on the index's thread (the UI thread, for the view).
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <cstddef>
#include <memory>

namespace varnicle {

class ReportTextIndex;

// A stretch of the text between two byte offsets, from <= to.
struct TextSpan {
  std::size_t from = 0;
  std::size_t to = 0;
  bool operator==(const TextSpan&) const = default;
};

// The units a position can be widened to: a character is a grapheme (a
// Hangul syllable, an emoji, a letter with its combining marks), a word and a
// sentence as Unicode's text segmentation finds them within a line, a row one
// row on screen, a line one line of the report up to its LF.
enum class TextUnit { kCharacter, kWord, kSentence, kRow, kLine, kAll };

class ReportLayout {
 public:
  static constexpr std::size_t EXTENTS_EXACT_LINES = 500;

  // Which lines are on screen, in whole lines.
  struct VerticalView {
    // The line at the top.
    int top = 0;
    // The greatest top at which the last line is still on screen.
    int max_top = 0;
    // Lines wholly on screen from the top on (at least 1).
    int page_lines = 1;
  };

  // Lays out the text of `index` in `font` within `area` (the rectangle the
  // text is drawn in, in the view's coordinates). Answers about lines not yet
  // indexed scan the index up to them, which is why it is not const.
  ReportLayout(ReportTextIndex& index, const QFont& font, QRect area);

  ReportTextIndex& index() const noexcept { return *index_; }
  QRect area() const noexcept { return area_; }

  // The view with `wanted_top` (clamped to 0..max_top) at the top, among the
  // lines known so far.
  VerticalView vertical_view(int wanted_top) const;

  // The text of line `line` as the layout sees it (line breaks of its own
  // turned into spaces); same length in UTF-16 as the line's own text.
  QString line_text(std::size_t line) const;
  // Line `line` laid out at the area's width, rows stacked from y = 0; its
  // height (at least one line of the font) goes to `height`.
  std::unique_ptr<QTextLayout> lay_out(std::size_t line, qreal* height) const;
  // The rows that line `line` wraps into, in order; empty for a line that is
  // not known.
  QStringList wrapped_rows(std::size_t line) const;

  // The `unit` that holds position `byte`. A line or row ends before its LF;
  // at an LF, the character is the LF itself and the word, sentence, row or
  // line is the last one that ends there. At the end of the text the
  // character is empty and every other unit is the last one.
  TextSpan unit_at(std::size_t byte, TextUnit unit) const;

  // With line `top` at the top of the area: where character position `byte`
  // is drawn (empty when its line is not on screen), and the caret position
  // nearest to `pos`, or with `on_character` the start of the character drawn
  // at `pos` or the nearest one.
  QRect character_rect(int top, std::size_t byte) const;
  // Where character position `byte` is drawn or would be, on screen or not:
  // a line above the area lies above it and one below lies below, as far as
  // it is from the top line. Exact for lines up to EXTENTS_EXACT_LINES from
  // the top line; farther ones are placed as if each line between were one
  // row high, so an answer costs at most that many lines of layout whatever
  // the report's length, and a line far off still lies on its own side of
  // the area, in the order of the text.
  QRect character_extents(int top, std::size_t byte) const;
  std::size_t position_at(int top, QPoint pos, bool on_character) const;

  // The x of position `byte` within its row, in pixels from the text's left.
  qreal x_of(std::size_t byte) const;
  // The position at `x` in the row above (`direction` -1) or below (+1) the
  // one that shows `from`; the start or the end of the text past either end.
  std::size_t row_step(std::size_t from, int direction, qreal x) const;

 private:
  // Character position `byte` of line `line`, whose top is at `line_top`.
  QRect rect_in_line(std::size_t line, std::size_t byte, qreal line_top) const;

  ReportTextIndex* index_;
  QFont font_;
  QRect area_;
};

}  // namespace varnicle

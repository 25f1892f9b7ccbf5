// Where the report area's caret goes for each key that moves it.
//
// The caret moves by character (a whole grapheme), word, row, page and to
// either end of a row, a line or the text; Shift with any move selects. Which
// key means which move is Qt's (QKeySequence's standard keys for the
// platform); where the move ends is worked out here over a ReportLayout, so
// that it can be asked without a widget or a key event.
//
// Thread-safety: as ReportLayout.
#pragma once

#include <QtGlobal>
#include <cstddef>
#include <optional>

class QKeyEvent;

namespace varnicle {

class ReportLayout;

enum class CaretMotion {
  kNextCharacter,
  kPreviousCharacter,
  kNextWord,
  kPreviousWord,
  kNextRow,
  kPreviousRow,
  kNextPage,
  kPreviousPage,
  kRowStart,
  kRowEnd,
  kLineStart,
  kLineEnd,
  kTextStart,
  kTextEnd,
};

// The motion a key asks for, and whether it selects.
struct KeyMotion {
  CaretMotion motion;
  bool select;
};
// None for a key that moves nothing.
std::optional<KeyMotion> key_motion(const QKeyEvent& event);

// Where a motion leaves the caret.
struct CaretMove {
  std::size_t caret = 0;
  // Lines the view turns by: a page turns with the caret, so that the caret
  // keeps its place on screen.
  int scroll_lines = 0;
};

// Where `motion` takes the caret of the selection from `anchor` to `caret`
// (equal: no selection) in the text `layout` lays out, with `select` when
// Shift is held: without it, a step left or right collapses a selection to
// the end it points to. A page is `page_lines` rows. `column` is the x that
// vertical motions keep, in pixels: negative, a vertical motion takes it from
// the caret; any other motion sets it negative again.
CaretMove move_caret(const ReportLayout& layout, CaretMotion motion, std::size_t anchor,
                     std::size_t caret, bool select, int page_lines, qreal* column);

}  // namespace varnicle

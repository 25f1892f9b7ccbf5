#include "app/report_view/caret_motion.hpp"

#include <QKeyEvent>
#include <QKeySequence>
#include <algorithm>
#include <string_view>

#include "app/report_view/report_layout.hpp"
#include "app/report_view/report_text_index.hpp"
#include "app/report_view/utf16_positions.hpp"

namespace varnicle {
namespace {

struct KeyBinding {
  QKeySequence::StandardKey move;
  QKeySequence::StandardKey select;
  CaretMotion motion;
};

constexpr KeyBinding KEY_BINDINGS[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, CaretMotion::next_character},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
     CaretMotion::previous_character},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, CaretMotion::next_word},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
     CaretMotion::previous_word},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, CaretMotion::next_row},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, CaretMotion::previous_row},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, CaretMotion::next_page},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage,
     CaretMotion::previous_page},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, CaretMotion::row_start},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, CaretMotion::row_end},
    {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, CaretMotion::line_start},
    {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, CaretMotion::line_end},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
     CaretMotion::text_start},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, CaretMotion::text_end},
};

bool is_vertical(CaretMotion motion) {
  return motion == CaretMotion::next_row || motion == CaretMotion::previous_row ||
         motion == CaretMotion::next_page || motion == CaretMotion::previous_page;
}

}  // namespace

std::optional<KeyMotion> key_motion(const QKeyEvent& event) {
  for (const KeyBinding& k : KEY_BINDINGS) {
    if (event.matches(k.move) || event.matches(k.select)) {
      return KeyMotion{k.motion, event.matches(k.select)};
    }
  }
  return std::nullopt;
}

CaretMove move_caret(const ReportLayout& layout, CaretMotion motion, std::size_t anchor,
                     std::size_t caret, bool select, int page_lines, qreal* column) {
  ReportTextIndex& index = layout.index();
  const std::string_view text = index.text();
  const std::size_t size = text.size();
  if (!is_vertical(motion)) {
    *column = -1;
  }
  const bool has_selection = anchor != caret;
  const TextSpan selection = caret < anchor ? TextSpan{caret, anchor} : TextSpan{anchor, caret};
  const auto unit_at = [&](std::size_t p, TextUnit unit) { return layout.unit_at(p, unit); };
  const auto next_character = [&](std::size_t p) {
    return p >= size ? size : unit_at(p, TextUnit::character).to;
  };
  const auto previous_character = [&](std::size_t p) {
    return p == 0 ? 0 : unit_at(index.character_start(p - 1), TextUnit::character).from;
  };
  const auto blank = [&](TextSpan s) {
    return qstring_of(text.substr(s.from, s.to - s.from)).trimmed().isEmpty();
  };
  const auto row_step = [&](std::size_t from, int direction) {
    if (*column < 0) {
      *column = layout.x_of(from);
    }
    return layout.row_step(from, direction, *column);
  };
  CaretMove move{caret, 0};
  std::size_t& p = move.caret;
  switch (motion) {
    case CaretMotion::next_character:
      p = has_selection && !select ? selection.to : next_character(p);
      break;
    case CaretMotion::previous_character:
      p = has_selection && !select ? selection.from : previous_character(p);
      break;
    case CaretMotion::next_word: {
      // To the start of the next word: past the rest of this one and the
      // blanks after it.
      TextSpan word = unit_at(p, TextUnit::word);
      p = word.to > p ? word.to : next_character(p);
      word = unit_at(p, TextUnit::word);
      if (p < size && word.from == p && blank(word)) {
        p = word.to;
      }
      break;
    }
    case CaretMotion::previous_word: {
      if (p == 0) {
        break;
      }
      const TextSpan word = unit_at(index.character_start(p - 1), TextUnit::word);
      p = word.from < p ? word.from : previous_character(p);
      if (p > 0 && blank(word) && word.from == p) {
        p = unit_at(index.character_start(p - 1), TextUnit::word).from;
      }
      break;
    }
    case CaretMotion::next_row:
      p = row_step(p, 1);
      break;
    case CaretMotion::previous_row:
      p = row_step(p, -1);
      break;
    case CaretMotion::next_page:
    case CaretMotion::previous_page: {
      const int direction = motion == CaretMotion::next_page ? 1 : -1;
      for (int i = 0; i < page_lines; ++i) {
        p = row_step(p, direction);
      }
      move.scroll_lines = direction * page_lines;
      break;
    }
    case CaretMotion::row_start:
      p = unit_at(p, TextUnit::row).from;
      break;
    case CaretMotion::row_end: {
      const TextSpan row = unit_at(p, TextUnit::row);
      const TextSpan line = unit_at(p, TextUnit::line);
      // Inside a wrapped line, the end of a row is before the character at
      // which the row broke; that position is where the next row starts.
      p = row.to >= line.to ? line.to : previous_character(row.to);
      break;
    }
    case CaretMotion::line_start:
      p = unit_at(p, TextUnit::line).from;
      break;
    case CaretMotion::line_end:
      p = unit_at(p, TextUnit::line).to;
      break;
    case CaretMotion::text_start:
      p = 0;
      break;
    case CaretMotion::text_end:
      p = size;
      break;
  }
  return move;
}

}  // namespace varnicle

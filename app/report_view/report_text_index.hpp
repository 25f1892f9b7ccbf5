// Where the lines and the characters of a report are, found without copying it.
//
// The report area keeps a report as one UTF-8 string, which can be tens of
// megabytes and millions of lines. The screen needs the byte offset of any
// line; assistive technology speaks in characters (code points) and needs the
// character offset of any byte and the byte of any character. This index
// answers both in logarithmic time plus a scan of at most one block
// (BLOCK_BYTES): it records the start of every line and, once per block, how
// many characters precede the block.
//
// Finding the line starts of a large text takes longer than the UI thread may
// be busy at once, so the index is built in slices (index_until); a question
// about a part not yet scanned first scans up to that part, so every answer is
// exact whenever it is asked. Characters are counted ahead of the line starts
// when asked for (eight bytes at a time, a few milliseconds for the largest
// report), so a question in characters never waits for the line starts.
//
// Characters are counted as the bytes that do not continue a UTF-8 sequence,
// which is exact for valid UTF-8 (what the report always is); for other bytes
// the answers stay within the text but need not match any decoder.
//
// Thread-safety: none; one thread at a time (the UI thread, for the view).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varnicle {

class ReportTextIndex {
 public:
  static constexpr std::size_t BLOCK_BYTES = 1024;

  ReportTextIndex();

  // Starts over on `text` (null counts as empty). Nothing is scanned yet.
  void reset(std::shared_ptr<const std::string> text);
  const std::string& text() const noexcept { return *text_; }
  const std::shared_ptr<const std::string>& shared_text() const noexcept { return text_; }

  // Scans on until `deadline` (at least one block); true once all is scanned.
  bool index_until(std::chrono::steady_clock::time_point deadline);
  bool complete() const noexcept { return scanned_ >= text_->size(); }

  // Lines whose start and end are both known: all of them (LFs + 1) once
  // complete(), else every line that ends before the scanned part does.
  std::size_t known_lines() const noexcept {
    return complete() ? line_starts_.size() : line_starts_.size() - 1;
  }
  // Number of lines; scans the whole text first.
  std::size_t line_count();
  // First byte of line `line`; precondition: line < known_lines().
  std::size_t line_start(std::size_t line) const { return line_starts_[line]; }
  // End of line `line` (its LF, or the end of the text); same precondition.
  std::size_t line_end(std::size_t line) const {
    return line + 1 < line_starts_.size() ? line_starts_[line + 1] - 1 : text_->size();
  }
  std::string_view line_bytes(std::size_t line) const {
    return std::string_view(*text_).substr(line_start(line), line_end(line) - line_start(line));
  }
  // The line that holds byte `byte` (an LF belongs to the line it ends; the
  // end of the text to the last line). Scans as far as needed.
  std::size_t line_of(std::size_t byte);

  // Number of characters in the whole text; scans the whole text first.
  std::size_t character_count();
  // Characters before byte `byte` (clamped to the text); a byte inside a
  // character gives that character's own offset.
  std::size_t character_of(std::size_t byte);
  // Byte at which character `character` starts; the size of the text for
  // any character at or past the end.
  std::size_t byte_of(std::size_t character);
  // `byte` moved back to the start of the character it is in (clamped).
  std::size_t character_start(std::size_t byte) const;

 private:
  // Finds the line starts in the next block (counting it first if needed).
  void scan_block();
  // Scans until `byte` lies in the scanned part (or all is scanned).
  void scan_through(std::size_t byte);
  // Counts the characters of the next block, or of blocks until `byte` lies
  // in the counted part.
  void count_block();
  void count_through(std::size_t byte);

  std::shared_ptr<const std::string> text_;
  std::vector<std::size_t> line_starts_;
  // block_characters_[k]: characters that start before byte k * BLOCK_BYTES,
  // for every block that has been counted and the one after it.
  std::vector<std::size_t> block_characters_;
  // Bytes scanned for line feeds, and bytes counted; scanned_ <= counted_.
  std::size_t scanned_ = 0;
  std::size_t counted_ = 0;
};

}  // namespace varnicle

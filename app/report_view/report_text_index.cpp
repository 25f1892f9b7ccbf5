#include "app/report_view/report_text_index.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/unicode.hpp"

namespace varnicle {
namespace {

// Characters that start in bytes [from, to) of `data`: every byte but the
// continuation bytes (10xxxxxx), eight at a time. A byte's bit 7 survives the
// mask only when its bit 6, shifted into that place, is clear.
std::size_t characters_in(const char* data, std::size_t from, std::size_t to) {
  std::size_t count = to - from;
  std::size_t i = from;
  for (; i + 8 <= to; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, data + i, sizeof word);
    const std::uint64_t continuation = word & ~(word << 1) & 0x8080808080808080ULL;
    count -= static_cast<std::size_t>(std::popcount(continuation));
  }
  for (; i < to; ++i) {
    count -= is_utf8_continuation_byte(data[i]) ? 1 : 0;
  }
  return count;
}

}  // namespace

ReportTextIndex::ReportTextIndex() { reset(nullptr); }

void ReportTextIndex::reset(std::shared_ptr<const std::string> text) {
  text_ = text ? std::move(text) : std::make_shared<const std::string>();
  line_starts_.assign(1, 0);
  block_characters_.assign(1, 0);
  scanned_ = 0;
  counted_ = 0;
}

void ReportTextIndex::count_block() {
  const std::size_t from = counted_;
  const std::size_t to = std::min(text_->size(), from + BLOCK_BYTES);
  block_characters_.push_back(block_characters_.back() + characters_in(text_->data(), from, to));
  counted_ = to;
}

void ReportTextIndex::count_through(std::size_t byte) {
  while (counted_ < text_->size() && counted_ <= byte) {
    count_block();
  }
}

void ReportTextIndex::scan_block() {
  if (counted_ == scanned_) {
    count_block();
  }
  const char* data = text_->data();
  const std::size_t from = scanned_;
  const std::size_t to = std::min(text_->size(), from + BLOCK_BYTES);
  const char* cursor = data + from;
  const char* end = data + to;
  while (const void* found = std::memchr(cursor, '\n', static_cast<std::size_t>(end - cursor))) {
    cursor = static_cast<const char*>(found) + 1;
    line_starts_.push_back(static_cast<std::size_t>(cursor - data));
  }
  scanned_ = to;
}

bool ReportTextIndex::index_until(std::chrono::steady_clock::time_point deadline) {
  // The clock is read once per 64 blocks: reading it costs more than a block.
  while (!complete()) {
    for (int i = 0; i < 64 && !complete(); ++i) {
      scan_block();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      break;
    }
  }
  return complete();
}

void ReportTextIndex::scan_through(std::size_t byte) {
  while (!complete() && scanned_ <= byte) {
    scan_block();
  }
}

std::size_t ReportTextIndex::line_count() {
  scan_through(text_->size());
  return line_starts_.size();
}

std::size_t ReportTextIndex::line_of(std::size_t byte) {
  byte = std::min(byte, text_->size());
  scan_through(byte);
  // The last line start at or before `byte`: an LF at `byte` itself starts
  // the next line only after it.
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), byte);
  std::size_t line = static_cast<std::size_t>(after - line_starts_.begin()) - 1;
  // Make sure the line's end is known too.
  while (line + 1 >= line_starts_.size() && !complete()) {
    scan_block();
  }
  return line;
}

std::size_t ReportTextIndex::character_count() {
  count_through(text_->size());
  return block_characters_.back();
}

std::size_t ReportTextIndex::character_start(std::size_t byte) const {
  byte = std::min(byte, text_->size());
  while (byte > 0 && byte < text_->size() && is_utf8_continuation_byte((*text_)[byte])) {
    --byte;
  }
  return byte;
}

std::size_t ReportTextIndex::character_of(std::size_t byte) {
  byte = character_start(byte);
  count_through(byte);
  const std::size_t block = byte / BLOCK_BYTES;
  return block_characters_[block] + characters_in(text_->data(), block * BLOCK_BYTES, byte);
}

std::size_t ReportTextIndex::byte_of(std::size_t character) {
  while (counted_ < text_->size() && block_characters_.back() <= character) {
    count_block();
  }
  if (character >= block_characters_.back()) {
    return text_->size();
  }
  // The last block whose preceding characters do not pass `character`:
  // that character starts in it.
  const auto after =
      std::upper_bound(block_characters_.begin(), block_characters_.end(), character);
  const std::size_t block = static_cast<std::size_t>(after - block_characters_.begin()) - 1;
  std::size_t seen = block_characters_[block];
  const std::string& text = *text_;
  for (std::size_t i = block * BLOCK_BYTES; i < text.size(); ++i) {
    if (!is_utf8_continuation_byte(text[i])) {
      if (seen == character) {
        return i;
      }
      ++seen;
    }
  }
  return text.size();
}

}  // namespace varnicle

#include "common/standard_streams.hpp"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <string>

#include "common/unicode.hpp"
#else
#include <cstdio>
#endif

namespace varnicle {

#ifdef _WIN32
namespace {

// Kept across calls: the C runtime's error flag of stdout is not involved,
// since the writes bypass it.
bool output_failed = false;

// Both calls take at most this many units at a time: old consoles refused a
// single write of more than about 64 KiB.
constexpr DWORD CHUNK = 8192;

bool write_console(HANDLE stream, std::string_view text) {
  if (text.empty()) {
    return true;
  }
  const std::wstring wide = wide_from_utf8(text);
  if (wide.empty()) {
    return false;
  }
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD count = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, CHUNK));
    // A pair of surrogates stays in one write, so the console never sees half.
    if (count < wide.size() - done && IS_HIGH_SURROGATE(wide[done + count - 1])) {
      --count;
    }
    DWORD written = 0;
    if (!::WriteConsoleW(stream, wide.data() + done, count, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

bool write_bytes(HANDLE stream, std::string_view text) {
  while (!text.empty()) {
    const auto count = static_cast<DWORD>(std::min<std::size_t>(text.size(), CHUNK));
    DWORD written = 0;
    if (!::WriteFile(stream, text.data(), count, &written, nullptr) || written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace

bool is_console(void* stream) {
  DWORD mode = 0;
  return stream != nullptr && stream != INVALID_HANDLE_VALUE && ::GetConsoleMode(stream, &mode);
}

bool write_to_stream(void* stream, std::string_view text) {
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) {
    return text.empty();
  }
  return is_console(stream) ? write_console(stream, text) : write_bytes(stream, text);
}

void write_standard_output(std::string_view text) {
  if (!write_to_stream(::GetStdHandle(STD_OUTPUT_HANDLE), text)) {
    output_failed = true;
  }
}

void write_standard_error(std::string_view text) {
  write_to_stream(::GetStdHandle(STD_ERROR_HANDLE), text);
}

bool standard_output_failed() { return output_failed; }

#else

namespace {

void write_to(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void write_standard_output(std::string_view text) { write_to(stdout, text); }

void write_standard_error(std::string_view text) { write_to(stderr, text); }

bool standard_output_failed() { return std::fflush(stdout) != 0 || std::ferror(stdout) != 0; }

#endif

}  // namespace varnicle

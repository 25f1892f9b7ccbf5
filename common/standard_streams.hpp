// Standard output and error for the text the programs print, which is always
// UTF-8. On Windows a console shows text in its own code page (437, 949, ...),
// not UTF-8, so a stream that is a console gets the text as UTF-16 through
// WriteConsoleW and shows Korean whatever the code page; a pipe or a file gets
// the UTF-8 bytes unchanged (no CR before LF). Elsewhere the bytes go through
// stdio as they are.
//
// Example:
//   write_standard_output(report + "\n");
//   if (standard_output_failed()) { ... }   // a closed pipe, a full disk
//
// Thread-safety: one thread at a time (the programs' writers are one thread).
#pragma once

#include <string_view>

namespace varnicle {

// Writes `text` to standard output; nothing of it stays buffered.
void write_standard_output(std::string_view text);

// Writes `text` to standard error.
void write_standard_error(std::string_view text);

// Whether anything written to standard output so far has failed to arrive.
bool standard_output_failed();

#ifdef _WIN32
// Whether `stream` (a HANDLE) is a console, as opposed to a pipe, a file or
// nothing.
bool is_console(void* stream);

// Writes UTF-8 `text` to `stream` (a HANDLE): as UTF-16 when it is a console, as the
// bytes otherwise. False when any of it could not be written.
bool write_to_stream(void* stream, std::string_view text);
#endif

}  // namespace varnicle

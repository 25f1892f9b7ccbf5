// varnicle-cli's two streams. Everything the program prints goes through
// here, so that a platform whose console needs other than UTF-8 bytes has one
// place to change; the text is always UTF-8.
//
// Thread-safety: the program has one thread.
#pragma once

#include <string_view>

namespace varnicle {

// Writes `text` to standard output, unbuffered past the call.
void write_output(std::string_view text);

// Writes `text` to standard error.
void write_error(std::string_view text);

// Whether anything written to standard output so far has failed to arrive
// (a closed pipe, a full disk). Flushes first.
bool output_failed();

}  // namespace varnicle

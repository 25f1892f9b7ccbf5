/*
 * Writes UTF-8 text unchanged to standard output or error, flushing after every write.
 */
#include "cli/console.hpp"

#include <cstdio>

namespace varnicle {
namespace {

void write_to(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void write_output(std::string_view text) { write_to(stdout, text); }

void write_error(std::string_view text) { write_to(stderr, text); }

// ferror also catches a failure from any earlier write, since no write's own result is checked.
bool output_failed() { return std::fflush(stdout) != 0 || std::ferror(stdout) != 0; }

}  // namespace varnicle

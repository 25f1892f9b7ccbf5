#include "cli/console.hpp"

#include "common/standard_streams.hpp"

namespace varnicle {

void write_output(std::string_view text) { write_standard_output(text); }

void write_error(std::string_view text) { write_standard_error(text); }

bool output_failed() { return standard_output_failed(); }

}  // namespace varnicle

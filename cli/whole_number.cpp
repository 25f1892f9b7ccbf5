/*
 * Reads unsigned decimal digits as a number from 0 to a limit, or nothing.
 */
#include "cli/whole_number.hpp"

#include <charconv>
#include <system_error>

namespace varnicle {

std::optional<long long> whole_number_from(std::string_view text, long long limit) {
  long long number = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars accepts a leading '-', so signs are refused here first. Overflow, trailing text and
  // values above the limit all give nothing.
  if (text.empty() || text.front() == '-' || text.front() == '+' || ec != std::errc{} ||
      end != text.data() + text.size() || number < 0 || number > limit) {
    return std::nullopt;
  }
  return number;
}

}  // namespace varnicle

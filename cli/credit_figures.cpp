#include "cli/credit_figures.hpp"

#include <charconv>
#include <system_error>

#include "report/local_time.hpp"

namespace varnicle {
namespace {

template <class Integer>
std::optional<Integer> parse_whole(const std::string& digits) {
  Integer n{};
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return n;
}

}  // namespace

std::optional<WholeCount> whole_count(const JsonValue& count) {
  if (!count.is_integer()) {
    return std::nullopt;
  }
  const std::string& digits = count.as_integer().decimal;
  if (const auto n = parse_whole<std::int64_t>(digits)) {
    return WholeCount(*n);
  }
  if (const auto n = parse_whole<std::uint64_t>(digits)) {
    return WholeCount(*n);
  }
  return std::nullopt;
}

std::string decimal_text(const WholeCount& count) {
  return std::visit([](auto n) { return std::to_string(n); }, count);
}

bool is_positive(const WholeCount& count) {
  return std::visit([](auto n) { return n > 0; }, count);
}

bool is_available(const CreditRowFields& credit) {
  return credit.status != nullptr && credit.status->is_string() &&
         credit.status->as_string() == "available";
}

std::optional<std::chrono::sys_seconds> soonest_available_expiry(
    const CreditSnapshotFields& fields) {
  std::optional<std::chrono::sys_seconds> soonest;
  for (const JsonObject* row : fields.usable_rows) {
    const CreditRowFields credit = read_credit_row_fields(*row);
    if (!is_available(credit)) {
      continue;
    }
    const std::optional<std::chrono::sys_seconds> expiry = read_time_value(credit.expires_at);
    if (expiry && (!soonest || *expiry < *soonest)) {
      soonest = expiry;
    }
  }
  return soonest;
}

}  // namespace varnicle

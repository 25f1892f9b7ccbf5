/*
 * Reads count and expiry figures from a snapshot's fields through the report's row reading and
 * time parsing. whole_count tries an integer's decimal text as signed 64-bit, then as unsigned
 * 64-bit. The two expiry helpers share one walk over the usable rows that skips rows that are not
 * available and expiries that cannot be read, then keep a minimum or a maximum.
 */
#include "cli/credit_figures.hpp"

#include <charconv>
#include <system_error>

#include "report/local_time.hpp"

namespace varnicle {
namespace {

template <class Integer>
std::optional<Integer> parse_whole(const std::string& digits) {
  Integer n{};
  // from_chars must use up every digit; trailing characters or a value out of range give nothing.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return n;
}

// Calls `visit` with each readable expiry of an available credit, in the
// snapshot's order.
template <class Visit>
void for_each_available_expiry(const CreditSnapshotFields& fields, Visit visit) {
  for (const JsonObject* row : fields.usable_rows) {
    const CreditRowFields credit = read_credit_row_fields(*row);
    if (!is_available(credit)) {
      continue;
    }
    if (const std::optional<std::chrono::sys_seconds> expiry = read_time_value(credit.expires_at)) {
      visit(*expiry);
    }
  }
}

}  // namespace

std::optional<WholeCount> whole_count(const JsonValue& count) {
  if (!count.is_integer()) {
    return std::nullopt;
  }
  const std::string& digits = count.as_integer().decimal;
  // For example, "-5" fits int64, while "18446744073709551615" overflows int64 and falls through
  // to uint64. A negative number below int64's range fails both, since unsigned parsing takes no
  // sign.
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
  for_each_available_expiry(fields, [&](std::chrono::sys_seconds expiry) {
    // The comparison is strict, so of two equal expiries the first one seen is kept.
    if (!soonest || expiry < *soonest) {
      soonest = expiry;
    }
  });
  return soonest;
}

std::optional<std::chrono::sys_seconds> next_available_expiry(const CreditSnapshotFields& fields,
                                                              std::chrono::sys_seconds now) {
  std::optional<std::chrono::sys_seconds> soonest_to_come;
  std::optional<std::chrono::sys_seconds> latest_past;
  for_each_available_expiry(fields, [&](std::chrono::sys_seconds expiry) {
    // An expiry exactly at now still counts as to come.
    if (expiry >= now) {
      if (!soonest_to_come || expiry < *soonest_to_come) {
        soonest_to_come = expiry;
      }
    } else if (!latest_past || expiry > *latest_past) {
      latest_past = expiry;
    }
  });
  // Example: with expiries 10:00 and 12:00, a now of 11:00 gives 12:00; at 13:00 both have passed
  // and 12:00, the latest, comes back.
  return soonest_to_come ? soonest_to_come : latest_past;
}

}  // namespace varnicle

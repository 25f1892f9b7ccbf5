// The figures the short forms (JSON, waybar, one line) take from a snapshot,
// read through the report's own reading (report/credit_fields.hpp), so that
// every form counts and dates exactly as the report does.
//
// Example:
//   const CreditSnapshotFields fields = read_credit_snapshot_fields(snapshot);
//   whole_count(*fields.available_count);          // 2, for "availableCount": 2
//   soonest_available_expiry(fields);              // the earliest expiry of an
//                                                  // "available" credit
//
// Thread-safety: pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "common/json.hpp"
#include "report/credit_fields.hpp"

namespace varnicle {

// A count that is a JSON integer and fits a 64-bit integer, signed or not.
using WholeCount = std::variant<std::int64_t, std::uint64_t>;

// `count` as a WholeCount, or nothing when it is any other value (null, a
// text, a floating number, an integer beyond 64 bits).
std::optional<WholeCount> whole_count(const JsonValue& count);

// The count in decimal, as the program itself writes it.
std::string decimal_text(const WholeCount& count);

// Whether the count is at least 1.
bool is_positive(const WholeCount& count);

// Whether the row's status is the text "available" (exactly, case included).
bool is_available(const CreditRowFields& credit);

// The earliest readable expiry among the available credits; nothing when no
// available credit has one.
std::optional<std::chrono::sys_seconds> soonest_available_expiry(
    const CreditSnapshotFields& fields);

// The expiry that matters at `now`: the soonest readable expiry of an
// available credit that is still to come (at `now` or later); when every one
// has passed, the latest of them; nothing when no available credit has one.
std::optional<std::chrono::sys_seconds> next_available_expiry(const CreditSnapshotFields& fields,
                                                              std::chrono::sys_seconds now);

}  // namespace varnicle

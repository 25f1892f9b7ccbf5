// The credit snapshot's figures as the report reads them, for every form that
// shows them: the count, the usable credit rows and each row's four fields.
//
// Keys are tried in a fixed order with fallbacks; a present key whose value is
// null counts as present and hides the keys after it. Nothing is converted or
// validated: each pointer leads to the value exactly as the snapshot holds it,
// of whatever JSON type, for the caller to show (to_safe_display_text,
// describe_local_time) or read (read_time_value).
//
// Example:
//   const CreditSnapshotFields fields = read_credit_snapshot_fields(snapshot);
//   for (const JsonObject* row : fields.usable_rows) {
//     const CreditRowFields credit = read_credit_row_fields(*row);
//   }
//
// Thread-safety: reads only its argument. Every pointer is valid while the
// snapshot is (the count may also point to a constant of its own).
#pragma once

#include <vector>

#include "common/json.hpp"

namespace varnicle {

struct CreditSnapshotFields {
  // The count: "available_count"; else, in a "rateLimitResetCredits" object,
  // its "availableCount" when present, else its "available_count"; else the
  // top-level "availableCount" when present (null included); else the integer
  // 0. Never nullptr.
  const JsonValue* available_count = nullptr;
  // The object elements of the credit rows ("credits" of the section when
  // there is one, else the top-level "credits"), in the snapshot's order.
  std::vector<const JsonObject*> usable_rows;
};

// One credit row's fields; nullptr where the row has no such key.
struct CreditRowFields {
  const JsonValue* status = nullptr;
  const JsonValue* title = nullptr;
  const JsonValue* granted_at = nullptr;  // "granted_at", else "grantedAt"
  const JsonValue* expires_at = nullptr;  // "expires_at", else "expiresAt"
};

// Never fails for any snapshot content; only std::bad_alloc leaves it.
CreditSnapshotFields read_credit_snapshot_fields(const JsonObject& snapshot);

// Never fails.
CreditRowFields read_credit_row_fields(const JsonObject& row);

}  // namespace varnicle

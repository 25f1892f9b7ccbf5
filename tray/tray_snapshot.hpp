// What the tray keeps of one check: the count, each available credit's name
// and expiry, and varnicle-cli's one line; or, after a failure, its line and
// kind. Made on the check's worker from the snapshot, which, with the token
// and the account id, stays there: only this immutable value crosses to the
// UI thread.
//
// Example:
//   const TraySnapshot seen = tray_snapshot_of(snapshot, checked_at, warn_within);
//   seen.available_count;           // 2
//   seen.credits[0].name;           // "주간 사용 한도 초기화" (safe display text), or "1번째
//   크레딧"
//
// Thread-safety: plain values; tray_snapshot_of reads only its arguments and
// the time zone.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/check_failure.hpp"
#include "common/json.hpp"

namespace varnicle {

struct TrayCredit {
  // The credit's title as safe display text, or its position among the
  // credit rows ("2번째 크레딧") when it has no title.
  std::string name;
  // What tells this credit from the others across checks: its position, its
  // title and its expiry.
  std::string identity;
  std::chrono::sys_seconds expires_at;
};

struct TraySnapshot {
  // The available count, when it is a whole number that fits.
  std::optional<long long> available_count;
  // The available credits with a readable expiry, in the snapshot's order.
  std::vector<TrayCredit> credits;
  // varnicle-cli's --line for the snapshot, without its LF.
  std::string line;
};

struct TrayCheckResult {
  bool succeeded = false;
  // The snapshot's figures when succeeded.
  TraySnapshot snapshot;
  // The failure's one line (safe display text) and kind otherwise.
  std::string failure_message;
  FailureKind failure_kind = FailureKind::kUnexpected;
  std::chrono::system_clock::time_point checked_at;
};

// The tray's figures of `snapshot`, checked at `checked_at`.
TraySnapshot tray_snapshot_of(const JsonObject& snapshot, std::chrono::sys_seconds checked_at,
                              std::chrono::hours warn_within);

}  // namespace varnicle

// The tray's check: the shared check (check/run_check.hpp) with the real
// stages, whose rendering keeps only what the tray shows (tray_snapshot.hpp).
// The token, the account id and the snapshot stay inside; the TrayCheckResult
// that comes out holds none of them.
//
// Example (on a worker thread):
//   const TrayCheckResult result = run_tray_check(real_check_stages());
//
// Thread-safety: as safe as the stages; keeps no state.
#pragma once

#include "check/check_stages.hpp"
#include "tray/tray_snapshot.hpp"

namespace varnicle {

// Runs one check with `stages` (their render and clock are not used: the
// time of the check is stages.clock's when given, else the system clock's),
// its one line marking an expiry at most `warn_within` away.
// Never throws but std::bad_alloc.
TrayCheckResult run_tray_check(const CheckStages& stages, std::chrono::hours warn_within);

}  // namespace varnicle

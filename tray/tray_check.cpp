/*
 * Runs the shared check with its render stage replaced by one that turns the snapshot into a
 * TraySnapshot and records the time, then copies success, or the failure's message and kind, into
 * the result.
 */
#include "tray/tray_check.hpp"

#include <utility>

#include "check/run_check.hpp"

namespace varnicle {

TrayCheckResult run_tray_check(const CheckStages& stages, std::chrono::hours warn_within) {
  TrayCheckResult result;
  CheckStages tray_stages = stages;
  // Captures result by reference and fills it in place; the empty string it returns means nothing
  // is printed.
  tray_stages.render = [&](const JsonObject& snapshot) {
    result.checked_at = stages.clock ? stages.clock() : std::chrono::system_clock::now();
    result.snapshot = tray_snapshot_of(
        snapshot, std::chrono::floor<std::chrono::seconds>(result.checked_at), warn_within);
    return std::string();
  };
  const CheckOutcome outcome = run_check(tray_stages);
  result.succeeded = outcome.succeeded;
  if (!outcome.succeeded) {
    // On failure the snapshot is emptied and the time set here, whether or not render ran.
    result.snapshot = TraySnapshot{};
    result.failure_message = outcome.message;
    result.failure_kind = outcome.failure_kind;
    result.checked_at = stages.clock ? stages.clock() : std::chrono::system_clock::now();
  }
  return result;
}

}  // namespace varnicle

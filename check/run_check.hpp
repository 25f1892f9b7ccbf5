// One check, start to end, as both programs run it: the three stages in
// order, and any failure turned into the one line the user may see.
//
// The token, the account id and the snapshot stay inside run_check; only the
// rendered text or the failure's line comes out. A CheckFailure shows its own
// message, cleaned to safe display text; every other failure (a fault no stage
// foresaw, memory running out) shows GENERIC_FAILURE_MESSAGE and never its own
// text, which may quote anything.
//
// Example:
//   const CheckOutcome outcome = run_check(real_check_stages());
//   // outcome.succeeded: outcome.message is the report; else the failure's line
//
// Thread-safety: as safe as the stages it is given; keeps no state.
#pragma once

#include <string>
#include <string_view>

#include "check/check_stages.hpp"
#include "common/check_failure.hpp"

namespace varnicle {

// Shown in place of the text of any failure that no stage foresaw.
inline constexpr std::string_view GENERIC_FAILURE_MESSAGE =
    "예기치 못한 오류가 발생했습니다. 잠시 후 다시 확인해 주세요.";

// The outcome of one check, and the one record that carries it on: the window
// hands it from its worker to its UI thread as it is (BackgroundResult).
// `message` is what the render stage returned when `succeeded`, otherwise the
// one-line failure message (safe display text); `failure_kind` says what
// failed (kUnexpected for a failure no stage foresaw) and means nothing after
// a success.
struct CheckOutcome {
  bool succeeded = false;
  std::string message;
  FailureKind failure_kind = FailureKind::kUnexpected;
};

// Runs stages.read, stages.download with the tokens it returned and
// stages.render with the snapshot. Every failure of a stage ends the check as
// described above; stages.clock is not called. Throws only std::bad_alloc,
// when not even the generic message can be made.
CheckOutcome run_check(const CheckStages& stages);

}  // namespace varnicle

#include "check/run_check.hpp"

#include "common/check_failure.hpp"
#include "report/safe_display_text.hpp"

namespace varnicle {

CheckOutcome run_check(const CheckStages& stages) {
  try {
    const SessionTokens tokens = stages.read();
    const JsonObject snapshot = stages.download(tokens.access_token, tokens.account_id);
    return CheckOutcome{true, stages.render(snapshot), FailureKind::kUnexpected};
  } catch (const CheckFailure& failure) {
    try {
      return CheckOutcome{false, to_safe_display_text(failure), failure.kind()};
    } catch (...) {
      // Cleaning a message can fail only for memory, as anything else can.
    }
  } catch (...) {
  }
  return CheckOutcome{false, std::string(GENERIC_FAILURE_MESSAGE), FailureKind::kUnexpected};
}

}  // namespace varnicle

/*
 * Builds the real check stages: the session tokens are read, a credit snapshot is downloaded with
 * them, rendered as a summary, and stamped with the system clock.
 */
#include "check/check_stages.hpp"

#include "report/credit_summary.hpp"
#include "service/reset_credit_request.hpp"

namespace varnicle {

CheckStages real_check_stages() {
  return CheckStages{
      .read = [] { return read_session_tokens(); },
      .download =
          [](const std::string& access_token, const std::optional<std::string>& account_id) {
            // The account id may be absent and is passed on unchanged.
            return download_credit_snapshot(access_token, account_id);
          },
      .render = [](const JsonObject& snapshot) { return render_credit_summary(snapshot); },
      .clock = [] { return std::chrono::system_clock::now(); },
  };
}

}  // namespace varnicle

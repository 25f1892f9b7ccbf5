// The three stages of a check, as one replaceable bundle.
//
// A check runs whatever stages it is given (run_check.hpp). The window gives
// it the real ones (real_check_stages), and the viewer's tests give it stages
// that block, fail or answer at once, so that every path of the check cycle
// can be driven without a credential file or a network; varnicle-cli replaces
// the reading (its own Codex folder) and the rendering (its output form). The
// wall clock that the completion time is read from travels in the same bundle
// for the same reason.
//
// Thread-safety: in the window, read, download and render run on a worker
// thread, one check at a time per viewer but possibly while an abandoned
// earlier worker still runs, and clock runs on the UI thread; each must be
// safe to call that way.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "signin/session_tokens.hpp"

namespace varnicle {

struct CheckStages {
  // Returns the session tokens for this check (read_session_tokens).
  std::function<SessionTokens()> read;
  // Returns the credit snapshot for the tokens (download_credit_snapshot).
  std::function<JsonObject(const std::string& access_token,
                           const std::optional<std::string>& account_id)>
      download;
  // Returns the report text for the snapshot (render_credit_summary).
  std::function<std::string(const JsonObject& snapshot)> render;
  // Returns the current time, read when a result is taken.
  std::function<std::chrono::system_clock::time_point()> clock;
};

// The program's stages: the credential file, the reset-credit service, the
// credit summary and the system clock. Never fails.
CheckStages real_check_stages();

}  // namespace varnicle

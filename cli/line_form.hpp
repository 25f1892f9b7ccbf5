// --line: one line for bars that read a command's text (polybar, i3blocks,
// tmux), and the tray's tooltip: the count and the expiry that matters among
// the available credits, as time left and local time.
//
//   리셋 2 · 21일 7시간 남음 (2025-03-31 23:59)
//   리셋 2 · 만료 임박 · 1일 3시간 남음 (2025-03-11 10:00)   (within the warning time)
//   리셋 1 · 5시간 남음 (2027-11-07 01:30 NDT)    (a local time a DST change repeats)
//   리셋 1 · 만료 시각 지남 (2025-03-10 15:00)     (every available expiry has passed)
//   리셋 0                         (no available credit with a readable expiry)
//   리셋 ? · 로그인 필요             (a failed check: line_failure_form)
//
// The expiry shown is the soonest one still to come; only when every one has
// passed, the last of them. It is marked "만료 임박" when it is at most the
// warning time away. Built only from numbers and times that this program
// formats itself, never from a server's text, so no bar's own format language
// (polybar's %{...}, tmux's #[...], Pango markup) can be reached through it.
//
// Thread-safety: reads only its arguments and the process's time zone.
#pragma once

#include <chrono>
#include <string>

#include "common/check_failure.hpp"
#include "common/json.hpp"

namespace varnicle {

// The line for `snapshot`, checked at `checked_at`, with the expiry marked when
// it is at most `warn_within` away; ending in LF.
std::string line_form(const JsonObject& snapshot, std::chrono::sys_seconds checked_at,
                      std::chrono::hours warn_within);

// The line of a failed check of `kind`, ending in LF: "리셋 ? · 네트워크 오류".
std::string line_failure_form(FailureKind kind);

// The line of a command line the program cannot run, ending in LF:
// "리셋 ? · 설정 오류".
std::string line_usage_error_form();

// `left` in Korean: "1일 3시간 남음", "3시간 5분 남음", "5분 남음", "1분 미만 남음",
// or "만료 시각 지남" once negative. Truncated, never rounded up: the time
// shown is never more than is left. Zero parts are left out ("2일 남음").
std::string describe_time_left(std::chrono::seconds left);

}  // namespace varnicle

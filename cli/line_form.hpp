// --line: one line for bars that read a command's text (polybar, i3blocks,
// tmux): the count and the soonest expiry of the available credits, as time
// left and local time.
//
//   리셋 2 · 1일 3시간 남음 (2025-03-10 07:05)
//   리셋 0                         (no available credit with a readable expiry)
//   리셋 ? · 확인 실패              (a failed check: LINE_FAILURE_TEXT)
//
// Built only from numbers and times that this program formats itself, never
// from a server's text, so no bar's own format language (polybar's %{...},
// tmux's #[...], Pango markup) can be reached through it.
//
// Thread-safety: reads only its arguments and the process's time zone.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace varnicle {

// What a failed check's line says (its message goes to standard error).
inline constexpr std::string_view LINE_FAILURE_TEXT = "리셋 ? · 확인 실패";

// The line for `snapshot`, checked at `checked_at`, ending in LF.
std::string line_form(const JsonObject& snapshot, std::chrono::sys_seconds checked_at);

// `left` in Korean: "1일 3시간 남음", "3시간 5분 남음", "5분 남음", "1분 미만 남음",
// or "만료 시각 지남" once negative. Truncated, never rounded up: the time
// shown is never more than is left. Zero parts are left out ("2일 남음").
std::string describe_time_left(std::chrono::seconds left);

}  // namespace varnicle

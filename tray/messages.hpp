// Every Korean text of varnicle-tray, in one place: its menu, its tooltip, its
// notifications and its command line. A check's own failure lines are the
// modules' (each module's internal/messages.hpp, the generic one in
// check/run_check.hpp), and the count's line is varnicle-cli's (line_form);
// the tray shows them as they come.
#pragma once

#include <string_view>

namespace varnicle::tray_messages {

inline constexpr std::string_view PROGRAM_TITLE = "Varnicle";

// The context menu.
inline constexpr std::string_view SHOW_RESULT_ACTION = "확인 결과 보기";
inline constexpr std::string_view CHECK_NOW_ACTION = "다시 확인";
inline constexpr std::string_view START_AT_LOGIN_ACTION = "로그인할 때 시작";
inline constexpr std::string_view QUIT_ACTION = "종료";

// The tooltip: before the first check ends, and the line that follows the
// count's line, followed by the local time of the check.
inline constexpr std::string_view FIRST_CHECK_PENDING = "리셋 크레딧을 처음 확인하고 있습니다...";
inline constexpr std::string_view LAST_CHECKED = "마지막 확인: ";
// After the service refused the login: the tray checks no more by itself.
inline constexpr std::string_view LOGIN_ADVICE =
    "터미널에서 codex login을 실행한 뒤 메뉴의 \"다시 확인\"을 누르세요.";

// Reminders: the credit's title (or its position) and then these.
inline constexpr std::string_view EXPIRY_SUMMARY = "리셋 크레딧 만료 예정";
inline constexpr std::string_view CREDIT_AT_POSITION = "번째 크레딧";
inline constexpr std::string_view EXPIRES_AT = "만료: ";
inline constexpr std::string_view ARRIVAL_SUMMARY = "새 리셋 크레딧";
inline constexpr std::string_view ARRIVAL_BODY = "사용할 수 있는 리셋 크레딧: ";
inline constexpr std::string_view ARRIVAL_UNIT = "개";

// Said once where no tray shows the icon.
inline constexpr std::string_view NO_TRAY_SUMMARY = "트레이 아이콘을 표시할 곳이 없습니다";
inline constexpr std::string_view NO_TRAY_BODY =
    "알림은 계속 옵니다. 아이콘을 보려면 StatusNotifierItem 트레이를 켜세요 "
    "(GNOME: AppIndicator 확장, sway: waybar의 tray 모듈).";

// The command line.
inline constexpr std::string_view SYNOPSIS =
    "사용법: varnicle-tray [--every 분] [--warn-within 시간]\n";
inline constexpr std::string_view HELP =
    R"(사용법: varnicle-tray [--every 분] [--warn-within 시간]

Codex 계정의 사용할 수 있는 reset credit 개수를 트레이 아이콘에 보이고,
스스로 주기적으로 확인하며, 크레딧이 만료되기 전에 알립니다.
인증 토큰과 계정 ID는 어디에도 보이거나 저장하지 않습니다.

옵션
  --every 분            확인 간격 (5부터 10080까지의 정수, 기본 30)
  --warn-within 시간    사용 가능한 크레딧이 이 시간 안에 만료되면 알립니다. 24시간,
                        1시간 전에 다시 알립니다 (0부터 999999까지의 정수, 기본 72)
  --help                이 설명을 보이고 끝냅니다

이미 실행 중이면 그 프로그램의 창을 열고 끝냅니다.
)";
inline constexpr std::string_view UNKNOWN_OPTION = "알 수 없는 인수입니다: ";
inline constexpr std::string_view EVERY_MISSING = "--every 뒤에 분이 없습니다.";
inline constexpr std::string_view EVERY_INVALID =
    "--every는 5부터 10080까지의 정수(분)여야 합니다: ";
inline constexpr std::string_view WARN_WITHIN_MISSING = "--warn-within 뒤에 시간이 없습니다.";
inline constexpr std::string_view WARN_WITHIN_INVALID =
    "--warn-within은 0부터 999999까지의 정수(시간)여야 합니다: ";
inline constexpr std::string_view MORE_HELP = "자세한 설명: varnicle-tray --help\n";

// The autostart entry's name and comment.
inline constexpr std::string_view AUTOSTART_NAME = "Varnicle 트레이";
inline constexpr std::string_view AUTOSTART_COMMENT = "Codex reset credit 개수를 트레이에 보입니다";

}  // namespace varnicle::tray_messages

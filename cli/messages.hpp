// Every Korean text of varnicle-cli, in one place: its usage and help, its
// usage errors, and the words of its one-line form. A check's own messages are
// the modules' (each module's internal/messages.hpp, the generic one in
// check/run_check.hpp); the program writes them as they come.
#pragma once

#include <string_view>

namespace varnicle::cli_messages {

inline constexpr std::string_view SYNOPSIS =
    "사용법: varnicle-cli [--json | --waybar | --line]\n"
    "                     [--codex-home 폴더] [--warn-within 시간]\n";

// Laid out by display width (each Hangul syllable takes two cells) to fit an
// 80-column terminal; a test measures every line.
inline constexpr std::string_view HELP =
    R"(사용법: varnicle-cli [--json | --waybar | --line]
                     [--codex-home 폴더] [--warn-within 시간]

Codex 계정의 reset credit을 한 번 확인하고 결과를 표준 출력에 씁니다.
인증 토큰과 계정 ID는 어떤 출력에도 쓰지 않습니다.

출력 형식 (하나만 고릅니다. 기본은 보고서)
  (없음)              창에 보이는 것과 같은 보고서
  --json              JSON 객체 한 줄
  --waybar            waybar custom 모듈(return-type: json)에 쓸 JSON 한 줄
  --line              polybar, i3blocks, tmux에 쓸 한 줄:
                      개수와 다가오는 가장 이른 만료

옵션
  --codex-home 폴더   auth.json이 있는 Codex 폴더 (기본: 환경 변수
                      CODEX_HOME, 없거나 비어 있으면 ~/.codex)
  --warn-within 시간  사용 가능한 크레딧이 이 시간 안에 만료되면 --waybar는
                      expiring 클래스를, --line은 "만료 임박"을 붙입니다
                      (0부터 999999까지의 정수, 기본 72)
  -h, --help          이 설명을 보이고 끝냅니다
  --version           버전을 보이고 끝냅니다

종료 상태
  0  확인 성공. --waybar는 확인에 실패하거나 명령줄이 잘못되어도 0입니다:
     waybar는 0이 아닌 종료 상태의 모듈을 숨기므로, 실패는 error 클래스와
     툴팁의 메시지로 보입니다
  1  확인 실패 (메시지는 표준 오류에 한 줄), 또는 표준 출력에 쓸 수 없음
  2  잘못된 명령줄 (사용법은 표준 오류에, --line은 "리셋 ? · 설정 오류"를
     표준 출력에도 씁니다)

출력은 로캘과 상관없이 언제나 UTF-8입니다.

서비스가 요청 빈도를 제한하므로 상태 표시줄에서는 몇 초가 아니라 몇 분
간격으로 실행하세요 (예: 300초).
)";

// Usage errors; the ones that end in ": " are followed by the argument, quoted
// as safe display text.
inline constexpr std::string_view UNKNOWN_OPTION = "알 수 없는 옵션입니다: ";
inline constexpr std::string_view NOT_AN_OPTION = "옵션이 아닌 인수는 받지 않습니다: ";
inline constexpr std::string_view OPTION_TAKES_NO_VALUE = "값을 받지 않는 옵션입니다: ";
inline constexpr std::string_view CODEX_HOME_MISSING = "--codex-home 뒤에 폴더가 없습니다.";
inline constexpr std::string_view CODEX_HOME_EMPTY = "--codex-home의 폴더가 비어 있습니다.";
inline constexpr std::string_view WARN_WITHIN_MISSING = "--warn-within 뒤에 시간이 없습니다.";
inline constexpr std::string_view WARN_WITHIN_INVALID =
    "--warn-within은 0부터 999999까지의 정수(시간)여야 합니다: ";
inline constexpr std::string_view ONE_FORM_ONLY =
    "출력 형식은 --json, --waybar, --line 가운데 하나만 고를 수 있습니다.";
inline constexpr std::string_view MORE_HELP = "자세한 설명: varnicle-cli --help\n";

// A check's failure that only this program raises.
inline constexpr std::string_view NO_HOME_FOLDER =
    "홈 폴더를 알 수 없어 Codex 자격 증명 파일을 찾을 수 없습니다. --codex-home으로 폴더를 "
    "지정하세요.";

// The one-line form: "리셋 2 · 1일 3시간 남음 (2025-03-10 07:05)".
inline constexpr std::string_view EXPIRED = "만료 시각 지남";
inline constexpr std::string_view UNDER_A_MINUTE_LEFT = "1분 미만 남음";
inline constexpr std::string_view DAYS = "일";
inline constexpr std::string_view HOURS = "시간";
inline constexpr std::string_view MINUTES = "분";
inline constexpr std::string_view LEFT = " 남음";
inline constexpr std::string_view LINE_OPENING = "리셋 ";
// Before the time left when the next expiry is within --warn-within.
inline constexpr std::string_view EXPIRING_SOON = "만료 임박";
// A failed check's line is LINE_FAILURE_OPENING and the words of its kind.
inline constexpr std::string_view LINE_FAILURE_OPENING = "리셋 ? · ";
inline constexpr std::string_view CREDENTIAL_FAILURE = "자격 증명 오류";
inline constexpr std::string_view LOGIN_FAILURE = "로그인 필요";
inline constexpr std::string_view NETWORK_FAILURE = "네트워크 오류";
inline constexpr std::string_view PROXY_FAILURE = "프록시 오류";
inline constexpr std::string_view SERVICE_FAILURE = "서비스 오류";
inline constexpr std::string_view RESPONSE_FAILURE = "응답 오류";
inline constexpr std::string_view UNEXPECTED_FAILURE = "확인 실패";
// The line of a command line the program cannot run.
inline constexpr std::string_view USAGE_FAILURE = "설정 오류";

}  // namespace varnicle::cli_messages

// Every Korean text of the window, in one place: its title, its description,
// its status lines and report texts, its buttons and menu, and the names that
// assistive technology hears for the widgets that show no text of their own.
//
// The texts of a check's failures are the modules' own (each module's
// internal/messages.hpp, the generic one in check/run_check.hpp); the window
// shows them as they come.
#pragma once

#include <string_view>

namespace varnicle::app_messages {

inline constexpr std::string_view WINDOW_TITLE = "Varnicle 확인";

inline constexpr std::string_view WINDOW_DESCRIPTION =
    "Codex 계정의 reset credit 정보를 보여 주는 창";
inline constexpr std::string_view DESCRIPTION =
    "현재 Codex 계정의 reset credit 정보를 안전하게 확인합니다. 인증 토큰과 계정 ID는 화면에 "
    "표시하거나 저장하지 않습니다.";

// The status line, and the report area while a check runs.
inline constexpr std::string_view PREPARING_STATUS = "확인을 준비하고 있습니다.";
inline constexpr std::string_view CHECKING_STATUS = "Codex 계정 정보를 확인하고 있습니다...";
inline constexpr std::string_view WAITING_REPORT = "잠시만 기다려 주세요.";
// Followed by the local time the check ended.
inline constexpr std::string_view SUCCEEDED_STATUS = "확인 완료 · ";
inline constexpr std::string_view FAILED_STATUS = "확인 실패 · ";

// What a screen reader says at a check's end (check_announcement.hpp): the
// outcome, then the count or the failure's line.
inline constexpr std::string_view SUCCEEDED_ANNOUNCEMENT = "확인 완료.";
inline constexpr std::string_view FAILED_ANNOUNCEMENT = "확인 실패.";
// How the report's first line opens (the report's own words), and the count
// as the announcement says it: "사용 가능한 크레딧 2개."
inline constexpr std::string_view AVAILABLE_COUNT_LABEL = "사용 가능한 크레딧: ";
inline constexpr std::string_view AVAILABLE_COUNT_WORDS = "사용 가능한 크레딧";
inline constexpr std::string_view COUNT_UNIT = "개";

// The report area after a failure: the opening, the failure's line, the advice.
inline constexpr std::string_view FAILURE_OPENING = "오류가 발생했습니다.";
inline constexpr std::string_view FAILURE_ADVICE =
    "네트워크 연결과 Codex 로그인 상태를 확인한 뒤 다시 시도해 주세요.";

inline constexpr std::string_view REFRESH_BUTTON = "다시 확인";
inline constexpr std::string_view CLOSE_BUTTON = "닫기";
// The report area's context menu.
inline constexpr std::string_view COPY_ACTION = "복사";
inline constexpr std::string_view SELECT_ALL_ACTION = "모두 선택";

// Accessible names of the widgets without text of their own.
inline constexpr std::string_view PROGRESS_NAME = "진행 표시";
inline constexpr std::string_view REPORT_NAME = "확인 결과";
inline constexpr std::string_view SCROLLBAR_NAME = "확인 결과 스크롤 막대";

}  // namespace varnicle::app_messages

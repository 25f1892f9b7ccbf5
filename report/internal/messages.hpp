// The report's texts for the user, in Korean: the labels of the credit
// summary and the text shown for a time that cannot be read. No other file of
// report/ holds a text for the user.
//
// The labels are what the report says; how it is laid out (its blocks, line
// ends and numbering) stays with the summary, in credit_summary.cpp.
#pragma once

#include <string_view>

namespace varnicle::report_messages {

// Before the available reset-credit count.
inline constexpr std::string_view AVAILABLE_COUNT_LABEL = "사용 가능한 크레딧: ";
// The start of a credit block's heading, "[크레딧 N]": the block's number and
// "]" follow.
inline constexpr std::string_view CREDIT_HEADING = "[크레딧 ";
inline constexpr std::string_view STATUS_LABEL = "상태: ";
inline constexpr std::string_view TITLE_LABEL = "제목: ";
inline constexpr std::string_view GRANTED_AT_LABEL = "지급 시각: ";
inline constexpr std::string_view EXPIRES_AT_LABEL = "만료 시각: ";
// The last line of a report without any credit block.
inline constexpr std::string_view NO_CREDITS = "크레딧: 없음";

// What a value that cannot be read as a time is shown as.
inline constexpr std::string_view TIME_FAILURE_TEXT = "시간 형식 해석 실패";

}  // namespace varnicle::report_messages

// What a screen reader says at the end of a check, in words a Korean voice
// reads well.
//
// The status line shows "확인 완료 · 2025-03-09 07:05:03"; read aloud, the
// middle dot is spoken by its name and the date as a row of numbers, and the
// result itself (the count) is heard only if the reader goes on into the
// report. The announcement says the result instead: after a success the
// report's first line, the count ("확인 완료. 사용 가능한 크레딧 2개."), and
// after a failure its one-line message ("확인 실패. {message}"). The time
// stays on the status line, where flat review and the status-bar command
// read it.
//
// Example:
//   check_end_announcement(true, "사용 가능한 크레딧: 2\n\n[크레딧 1]...");
//   // "확인 완료. 사용 가능한 크레딧 2개."
//
// Thread-safety: pure.
#pragma once

#include <string>
#include <string_view>

namespace varnicle {

// `text` is the report after a success, the failure's one line otherwise.
// A report that does not open with a whole-number count is announced by its
// first line as it reads.
std::string check_end_announcement(bool succeeded, std::string_view text);

}  // namespace varnicle

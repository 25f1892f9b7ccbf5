// What a screen reader says at a check's end.
#include "app/check_announcement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/json.hpp"
#include "report/credit_summary.hpp"
#include "tests/support/three_credit_snapshot.hpp"

namespace varnicle::test {
namespace {

TEST(CheckAnnouncementTest, SaysTheOutcomeAndTheCountOrTheFailuresLine) {
  // Each case holds whether the check succeeded, the text the window would show, and the sentence
  // expected to be spoken.
  struct Case {
    std::string_view name;
    bool succeeded;
    std::string text;
    std::string said;
  };
  // A count line that is not a whole number is spoken as it reads, a one-line report still gets
  // the counted form, an empty report gives the outcome alone, and a failure's text follows "확인
  // 실패." unchanged.
  const Case cases[] = {
      {"the report as the program renders it", true,
       render_credit_summary(parse_json(THREE_CREDIT_SNAPSHOT).as_object()),
       "확인 완료. 사용 가능한 크레딧 2개."},
      {"no credits", true, render_credit_summary(JsonObject{}),
       "확인 완료. 사용 가능한 크레딧 0개."},
      {"a count that is no whole number: the line as it reads", true,
       "사용 가능한 크레딧: null\n\n크레딧: 없음", "확인 완료. 사용 가능한 크레딧: null"},
      {"a negative count", true, "사용 가능한 크레딧: -1", "확인 완료. 사용 가능한 크레딧: -1"},
      {"a report of one line", true, "사용 가능한 크레딧: 12",
       "확인 완료. 사용 가능한 크레딧 12개."},
      {"an empty report", true, "", "확인 완료."},
      {"a failure", false, "Codex 로그인 정보를 찾을 수 없습니다.",
       "확인 실패. Codex 로그인 정보를 찾을 수 없습니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_end_announcement(c.succeeded, c.text), c.said);
  }
}

}  // namespace
}  // namespace varnicle::test

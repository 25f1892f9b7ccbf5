#include "service/internal/credit_snapshot_body.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/check_failure.hpp"
#include "service/service_target.hpp"
#include "tests/support/check_failure_matchers.hpp"

namespace varnicle::test {
using service_internal::decode_credit_snapshot;
namespace {

TEST(DecodeCreditSnapshot, KeepsTheJsonReadersErrorAsTheCauseOfTheJsonFailureOnly) {
  struct Case {
    std::string_view name;
    std::string body;
    bool has_cause;
  };
  const Case cases[] = {
      {"not JSON", "{", true},
      {"not UTF-8", "\xFF", false},
      {"not an object", "[]", false},
      {"too large", std::string(RESPONSE_SIZE_LIMIT + 1, ' '), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      decode_credit_snapshot(c.body);
      ADD_FAILURE() << "did not throw";
    } catch (const CheckFailure& failure) {
      ASSERT_EQ(failure.cause() != nullptr, c.has_cause);
      if (c.has_cause) {
        EXPECT_THROW(std::rethrow_exception(failure.cause()), JsonSyntaxError);
      }
    }
  }
}

TEST(DecodeCreditSnapshot, ChecksSizeThenEncodingThenSyntaxThenShape) {
  struct Case {
    std::string_view name;
    std::string body;
    std::string_view message;
  };
  const std::string over_limit_not_utf8(RESPONSE_SIZE_LIMIT + 1, '\xFF');
  const Case cases[] = {
      {"over the limit and not UTF-8", over_limit_not_utf8,
       "서버 응답이 허용 크기(1,048,576바이트)를 초과했습니다."},
      {"not UTF-8 and not JSON", "[\xFF", "서버 응답이 올바른 UTF-8 형식이 아닙니다."},
      {"byte-order mark before an object", "\xEF\xBB\xBF{}",
       "서버 응답이 올바른 JSON 형식이 아닙니다."},
      {"JSON array of objects", "[{}]", "서버가 예상하지 못한 응답 형식을 반환했습니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_CHECK_FAILURE(decode_credit_snapshot(c.body), c.message);
  }
}

}  // namespace
}  // namespace varnicle::test

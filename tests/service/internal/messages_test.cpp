#include "service/internal/messages.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace varnicle::test {
namespace {

TEST(ServiceMessages, NetworkReasonIsShownAsGivenAndReplacedOnlyWhenMissing) {
  struct Case {
    std::string_view name;
    std::optional<std::string> reason;
    std::string_view message;
  };
  const Case cases[] = {
      {"reason given", "Connection refused", "네트워크 요청 실패: Connection refused"},
      {"reason present but empty", "", "네트워크 요청 실패: "},
      {"no reason at all", std::nullopt, "네트워크 요청 실패: 알 수 없는 네트워크 오류"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(internal::service_messages::network_failure(c.reason), c.message);
  }
}

}  // namespace
}  // namespace varnicle::test

#include "service/internal/messages.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/internal/https_exchange.hpp"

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
    EXPECT_EQ(service_messages::network_failure(c.reason), c.message);
  }
}

// Each kind of proxy failure is one line in the network failure's family that
// names the proxy, and says what only its kind can say.
TEST(ServiceMessages, AProxyFailureNamesTheProxyOnOneLine) {
  using Kind = service_internal::ProxyFailure::Kind;
  struct Case {
    std::string_view name;
    service_internal::ProxyFailure failure;
    std::vector<std::string_view> says;
    std::vector<std::string_view> never_says;
  };
  const Case cases[] = {
      {"a name that does not resolve",
       {Kind::kCannotResolve, "proxy.corp:8080", 0},
       {"proxy.corp:8080", "호스트 이름"},
       {"상태 코드"}},
      {"a connection refused",
       {Kind::kCannotConnect, "[::1]:3128", 0},
       {"[::1]:3128", "연결"},
       {"상태 코드"}},
      {"a setting curl cannot use",
       {Kind::kBadSetting, "htp://proxy.corp:8080", 0},
       {"htp://proxy.corp:8080", "설정"},
       {"상태 코드"}},
      {"a tunnel refused with a status",
       {Kind::kTunnelRefused, "127.0.0.1:3128", 403},
       {"127.0.0.1:3128", "거부", "상태 코드 403"},
       {}},
      {"a SOCKS refusal has no status",
       {Kind::kTunnelRefused, "127.0.0.1:1080", 0},
       {"127.0.0.1:1080", "거부"},
       {"상태 코드"}},
      // The user is sent to the proxy's user name and password, not to the
      // Codex sign-in that a 401 asks for.
      {"the proxy's login",
       {Kind::kLoginRefused, "127.0.0.1:3128", 407},
       {"127.0.0.1:3128", "프록시 로그인", "상태 코드 407", "프록시의 사용자 이름과 암호"},
       {"codex", "Codex", "자격 증명"}},
      {"the automatic configuration's time-out",
       {Kind::kResolutionTimedOut, "", 0},
       {"프록시 자동 구성", "시간"},
       {"()", ": :"}},
  };
  constexpr std::string_view PREFIX = "네트워크 요청 실패: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = service_messages::proxy_failure(c.failure);
    EXPECT_EQ(message.substr(0, PREFIX.size()), PREFIX) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_EQ(message.find("알 수 없는"), std::string::npos) << message;
    for (const std::string_view part : c.says) {
      EXPECT_NE(message.find(part), std::string::npos) << part << " missing: " << message;
    }
    for (const std::string_view part : c.never_says) {
      EXPECT_EQ(message.find(part), std::string::npos) << part << " in: " << message;
    }
  }
}

}  // namespace
}  // namespace varnicle::test

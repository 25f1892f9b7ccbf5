/*
 * Builds each user-facing failure text for the request from only a status code, a reason text or a
 * ProxyFailure. proxy_failure picks one fixed sentence per kind and passes it through
 * network_failure, so every proxy message carries the same network-failure prefix. body_too_large
 * formats RESPONSE_SIZE_LIMIT through group_thousands.
 */
#include "service/internal/messages.hpp"

#include "service/internal/https_exchange.hpp"
#include "service/service_target.hpp"

namespace varnicle::service_messages {

using service_internal::ProxyFailure;

std::string redirect_refused(long status_code) {
  return "보안을 위해 HTTP 리디렉션을 거부했습니다: 상태 코드 " + std::to_string(status_code);
}

std::string unauthorized() {
  return "HTTP 401: 자격 증명 만료 또는 올바른 Authorization 헤더 누락/오류";
}

std::string http_failure(long status_code) {
  return "HTTP 요청 실패: 상태 코드 " + std::to_string(status_code);
}

std::string network_failure(const std::optional<std::string>& reason) {
  return "네트워크 요청 실패: " + (reason ? *reason : std::string("알 수 없는 네트워크 오류"));
}

std::string proxy_failure(const ProxyFailure& failure) {
  using Kind = ProxyFailure::Kind;
  // The address is put where no Korean particle has to agree with how it
  // ends: before 에, 에서 and 의, or after a colon.
  const std::string& proxy = failure.address;
  // The status suffix appears only when the proxy answered the CONNECT (status_code 0 means it did
  // not), so a 407 adds " (상태 코드 407)" and the others add nothing.
  const std::string status =
      failure.status_code != 0 ? " (상태 코드 " + std::to_string(failure.status_code) + ")" : "";
  switch (failure.kind) {
    case Kind::kCannotResolve:
      return network_failure("프록시 서버 " + proxy + "의 호스트 이름을 확인할 수 없습니다");
    case Kind::kCannotConnect:
      return network_failure("프록시 서버 " + proxy + "에 연결할 수 없습니다");
    case Kind::kBadSetting:
      return network_failure("프록시 설정의 형식을 사용할 수 없습니다: " + proxy);
    case Kind::kTunnelRefused:
      return network_failure("프록시 서버 " + proxy + "에서 서비스로 가는 연결을 거부했습니다" +
                             status);
    case Kind::kLoginRefused:
      return network_failure("프록시 서버 " + proxy + "에서 프록시 로그인을 거부했습니다" + status +
                             ". 프록시의 사용자 이름과 암호를 확인하세요");
    case Kind::kResolutionTimedOut:
      return network_failure("프록시 자동 구성이 제한 시간 안에 응답하지 않았습니다");
    // kNone, or any value outside the listed kinds, leaves the switch and gets the
    // unknown-network-error text through a missing reason.
    case Kind::kNone:
      break;
  }
  return network_failure(std::nullopt);
}

std::string timed_out() { return "요청 시간이 초과되었습니다."; }

std::string body_too_large() {
  return "서버 응답이 허용 크기(" + group_thousands(RESPONSE_SIZE_LIMIT) +
         "바이트)를 초과했습니다.";
}

std::string body_not_utf8() { return "서버 응답이 올바른 UTF-8 형식이 아닙니다."; }

std::string body_not_json() { return "서버 응답이 올바른 JSON 형식이 아닙니다."; }

std::string body_not_object() { return "서버가 예상하지 못한 응답 형식을 반환했습니다."; }

// A comma goes before digit i whenever the digits left from i are a multiple of three. For 1048576
// (7 digits) that is i=1 and i=4, giving 1,048,576; 0 gives "0". The reserve is an upper bound on
// the commas added.
std::string group_thousands(unsigned long long n) {
  std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) {
      out.push_back(',');
    }
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace varnicle::service_messages

// The service's texts for the user: the finished Korean messages of the
// reset-credit request's CheckFailures. This header and its source are the only
// files of service/ that hold a text for the user.
//
// Kept in one place so that no message can pick up a header, the token, the
// account id or a byte of an error body: each one takes at most a status code
// or the HTTPS client's own reason text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnicle::service_internal {
struct ProxyFailure;
}  // namespace varnicle::service_internal

namespace varnicle::service_messages {

// "보안을 위해 HTTP 리디렉션을 거부했습니다: 상태 코드 {status}" for a refused 3xx.
std::string redirect_refused(long status_code);
// The fixed 401 message.
std::string unauthorized();
// "HTTP 요청 실패: 상태 코드 {status}" for any other status outside 2xx.
std::string http_failure(long status_code);
// "네트워크 요청 실패: {reason}"; a missing reason reads "알 수 없는 네트워크 오류",
// an empty one stays empty.
std::string network_failure(const std::optional<std::string>& reason);
// "네트워크 요청 실패: " and the fixed reason for `failure`'s kind, naming the
// proxy's address (never its user or password), with the proxy's status when
// it answered one; the 407 reason sends the user to the proxy's own login.
// One line. The automatic configuration's time-out names no address.
std::string proxy_failure(const service_internal::ProxyFailure& failure);
// "요청 시간이 초과되었습니다."
std::string timed_out();
// The size message with RESPONSE_SIZE_LIMIT grouped by commas (1,048,576).
std::string body_too_large();
// "서버 응답이 올바른 UTF-8 형식이 아닙니다."
std::string body_not_utf8();
// "서버 응답이 올바른 JSON 형식이 아닙니다."
std::string body_not_json();
// "서버가 예상하지 못한 응답 형식을 반환했습니다."
std::string body_not_object();

// `n` in decimal with a comma between groups of three digits.
std::string group_thousands(unsigned long long n);

}  // namespace varnicle::service_messages

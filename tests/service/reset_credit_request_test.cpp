#include "service/reset_credit_request.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/check_failure.hpp"
#include "service/internal/https_exchange.hpp"
#include "service/internal/request_headers.hpp"
#include "tests/support/check_failure_matchers.hpp"
#include "tests/support/connect_proxy.hpp"
#include "tests/support/refusing_port.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/test_data.hpp"
#include "tests/support/tls_test_server.hpp"
#include "tests/support/unanswered_port.hpp"
#include "tests/support/wine.hpp"

namespace varnicle::test {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The time-out of rows that are not about time-outs: long enough that no reply
// the server gives at once runs into it, even under the sanitizers on a loaded
// machine. The rows about time-outs set their own.
constexpr milliseconds TIMEOUT{5000};
// curl calls the progress callback, which notices a time limit that ran out,
// at least this often; a time-out can so come this much after its limit.
constexpr milliseconds PROGRESS_PERIOD{1000};
// What a busy machine may add on top (the handshake, the sanitizers).
constexpr milliseconds SLACK{750};
constexpr std::string_view TOKEN_TEXT = "tok-SECRET-7f3a";
constexpr std::string_view ACCOUNT_TEXT = "acct-SECRET-91b2";
constexpr std::string_view ERROR_BODY_MARKER = "ERROR-BODY-d41d";

const char* const PROXY_VARIABLES[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                                       "ALL_PROXY",   "no_proxy",    "NO_PROXY"};

const std::string& token() {
  static const std::string text(TOKEN_TEXT);
  return text;
}
const std::optional<std::string>& account() {
  static const std::optional<std::string> text{std::string(ACCOUNT_TEXT)};
  return text;
}

// Every test starts without the developer's proxy settings, which would
// otherwise send loopback requests elsewhere; proxy tests set their own.
class ResetCreditRequest : public ::testing::Test {
 protected:
  ResetCreditRequest() {
    for (const char* name : PROXY_VARIABLES) {
      cleared_.push_back(std::make_unique<ScopedEnvironment>(name, std::nullopt));
    }
  }

 private:
  std::vector<std::unique_ptr<ScopedEnvironment>> cleared_;
};

ServiceTarget target_for(const TlsTestServer& server, milliseconds timeout = TIMEOUT) {
  return ServiceTarget{server.url(), test_ca_file(), timeout};
}

// The message of the CheckFailure that `target` ends in; fails the test when
// there is none. Also checks that the message quotes no secret.
std::string failure_message(const ServiceTarget& target,
                            const std::optional<std::string>& account_id = account()) {
  try {
    download_credit_snapshot(target, token(), account_id);
    ADD_FAILURE() << "no failure";
  } catch (const CheckFailure& failure) {
    const std::string& message = failure.message();
    EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
    EXPECT_EQ(message.find(ERROR_BODY_MARKER), std::string::npos) << message;
    return message;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "not a CheckFailure: " << other.what();
  }
  return {};
}

JsonObject object_of(std::string_view json) { return parse_json(json).as_object(); }

std::string json_object_of_size(std::size_t size) {
  const std::string frame = R"({"pad":""})";
  std::string text = frame;
  text.insert(8, std::string(size - frame.size(), 'x'));
  return text;
}

TEST_F(ResetCreditRequest, SendsExactlyTheHeaderTableInOneRequestOnOneConnection) {
  struct Case {
    std::string_view name;
    std::string token;
    std::optional<std::string> account;
    std::string authorization;  // as bytes on the wire
    std::optional<std::string> account_header;
  };
  const Case cases[] = {
      {"without account id the header is absent", "t0k", std::nullopt, "Bearer t0k", std::nullopt},
      {"an empty account id is left out", "t0k", "", "Bearer t0k", std::nullopt},
      {"the account id goes unchanged", "t0k", "acct-42/x=", "Bearer t0k", "acct-42/x="},
      {"the token keeps its leading and trailing blanks", "  t0k  ", std::nullopt, "Bearer   t0k  ",
       std::nullopt},
      {"Latin-1 letters go out as single bytes", "caf\u00E9", "\u00FCber", "Bearer caf\xE9",
       "\xFC"
       "ber"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(reply(200, "{}"));
    EXPECT_EQ(download_credit_snapshot(target_for(server), c.token, c.account), JsonObject());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(requests[0].request_line, "GET " + std::string(ENDPOINT_PATH) + " HTTP/1.1");
    HeaderList expected = {
        {"Host", "127.0.0.1:" + std::to_string(server.port())},
        {"Authorization", c.authorization},
        {"Accept", "application/json"},
        {"OpenAI-Beta", "codex-1"},
        {"originator", "Codex Desktop"},
        {"User-Agent", "varnicle/1.0"},
    };
    if (c.account_header) {
      expected.emplace_back("ChatGPT-Account-ID", *c.account_header);
    }
    EXPECT_EQ(requests[0].headers, expected);
  }
}

TEST_F(ResetCreditRequest, ReturnsTheObjectOfA2xxBody) {
  struct Case {
    std::string_view name;
    Script script;
    std::string expected;
  };
  const std::string at_limit = json_object_of_size(RESPONSE_SIZE_LIMIT);
  constexpr std::string_view CLOSED_BODY = "a body ended by closing the connection";
  const Case cases[] = {
      {"an empty object is an empty snapshot", reply(200, "{}"), "{}"},
      {"status 299 counts as success", reply(299, R"({"a":1})"), R"({"a":1})"},
      {"white space around the object", reply(200, " \t\r\n{\"a\":[true]}\n\r\t "),
       R"({"a":[true]})"},
      {"the later of two equal keys counts", reply(200, R"({"a":1,"b":2,"a":3})"),
       R"({"a":3,"b":2})"},
      {"the content type is not looked at",
       reply(200, R"({"a":1})", {{"Content-Type", "text/html"}}), R"({"a":1})"},
      {"chunked framing is removed", chunked_reply(200, {"{\"a\"", ":", "1}"}), R"({"a":1})"},
      {CLOSED_BODY, close_delimited_reply(200, R"({"a":1})"), R"({"a":1})"},
      {"an interim 1xx head is followed by the real one",
       Script{{},
              {Send{"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" +
                    response_head(200, {{"Content-Length", "7"}}) + R"({"a":1})"},
               Close{}}},
       R"({"a":1})"},
      {"a body of exactly the size limit passes", reply(200, at_limit), at_limit},
      {"a body marked as gzip is taken as sent",
       reply(200, R"({"a":1})", {{"Content-Encoding", "gzip"}}), R"({"a":1})"},
  };
  // wine's Schannel hands the server's close_notify on to no one, so curl
  // takes the close for a cut-short body, as it must without close_notify.
  const bool close_notify_lost = running_under_wine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == CLOSED_BODY && close_notify_lost) {
      continue;
    }
    TlsTestServer server(c.script);
    EXPECT_EQ(download_credit_snapshot(target_for(server), token(), account()),
              object_of(c.expected));
  }
  if (close_notify_lost) {
    GTEST_SKIP() << "not run under wine, which loses the close_notify: " << CLOSED_BODY;
  }
}

TEST_F(ResetCreditRequest, FailsOnABodyThatIsTooLargeNotUtf8NotJsonOrNotAnObject) {
  struct Case {
    std::string_view name;
    Script script;
    std::string_view message;
  };
  constexpr std::string_view SIZE = "서버 응답이 허용 크기(1,048,576바이트)를 초과했습니다.";
  constexpr std::string_view UTF8 = "서버 응답이 올바른 UTF-8 형식이 아닙니다.";
  constexpr std::string_view JSON = "서버 응답이 올바른 JSON 형식이 아닙니다.";
  constexpr std::string_view SHAPE = "서버가 예상하지 못한 응답 형식을 반환했습니다.";
  const Case cases[] = {
      {"empty 200 body", reply(200, ""), JSON},
      {"204 without a body", Script{{}, {Send{response_head(204)}, Close{}}}, JSON},
      {"byte-order mark", reply(200, "\xEF\xBB\xBF{}"), JSON},
      {"a second value after the object", reply(200, "{} {}"), JSON},
      {"text after the object", reply(200, "{}x"), JSON},
      {"nesting deeper than the reader allows", reply(200, std::string(100000, '[')), JSON},
      {"byte 0xFF", reply(200, "{\"a\":\"\xFF\"}"), UTF8},
      {"overlong form", reply(200, "{\"a\":\"\xC0\xAF\"}"), UTF8},
      {"encoded surrogate", reply(200, "{\"a\":\"\xED\xA0\x80\"}"), UTF8},
      {"truncated sequence at the end", reply(200, "{}\xE2\x82"), UTF8},
      {"array", reply(200, "[]"), SHAPE},
      {"array of objects", reply(200, R"([{"a":1}])"), SHAPE},
      {"text", reply(200, R"("x")"), SHAPE},
      {"number", reply(200, "1"), SHAPE},
      {"true", reply(200, "true"), SHAPE},
      {"false", reply(200, "false"), SHAPE},
      {"null", reply(200, "null"), SHAPE},
      {"one byte over the limit", reply(200, json_object_of_size(RESPONSE_SIZE_LIMIT + 1)), SIZE},
      {"over the limit and not UTF-8", reply(200, std::string(RESPONSE_SIZE_LIMIT + 1, '\xFF')),
       SIZE},
      {"far over the limit", reply(200, std::string(3 * RESPONSE_SIZE_LIMIT, ' ')), SIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(c.script);
    EXPECT_EQ(failure_message(target_for(server)), c.message);
  }
}

TEST_F(ResetCreditRequest, StopsReadingAnEndlessBodyAtTheSizeLimit) {
  struct Case {
    std::string_view name;
    int status;
    std::string_view message;
  };
  const Case cases[] = {
      {"success status: the size message", 200,
       "서버 응답이 허용 크기(1,048,576바이트)를 초과했습니다."},
      {"error status: the status decides, the body is not read", 500,
       "HTTP 요청 실패: 상태 코드 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EndlessChunkedBody endless;
    TlsTestServer server(
        Script{{}, {Send{response_head(c.status, {{"Transfer-Encoding", "chunked"}})}, endless}});
    EXPECT_EQ(failure_message(target_for(server)), c.message);
    ASSERT_TRUE(server.wait_until_idle());
    // The client hung up instead of draining: the server could not write it all.
    EXPECT_LT(server.endless_bytes_written(), endless.cap);
  }
}

TEST_F(ResetCreditRequest, EveryStatusOutside2xxEndsWithItsOwnMessage) {
  struct Case {
    std::string_view name;
    int status;
    std::string_view message;
  };
  const Case cases[] = {
      {"300", 300, "보안을 위해 HTTP 리디렉션을 거부했습니다: 상태 코드 300"},
      {"301", 301, "보안을 위해 HTTP 리디렉션을 거부했습니다: 상태 코드 301"},
      {"304", 304, "보안을 위해 HTTP 리디렉션을 거부했습니다: 상태 코드 304"},
      {"399", 399, "보안을 위해 HTTP 리디렉션을 거부했습니다: 상태 코드 399"},
      {"401", 401, "HTTP 401: 자격 증명 만료 또는 올바른 Authorization 헤더 누락/오류"},
      {"400", 400, "HTTP 요청 실패: 상태 코드 400"},
      {"403", 403, "HTTP 요청 실패: 상태 코드 403"},
      {"404", 404, "HTTP 요청 실패: 상태 코드 404"},
      {"429", 429, "HTTP 요청 실패: 상태 코드 429"},
      {"500", 500, "HTTP 요청 실패: 상태 코드 500"},
      {"503", 503, "HTTP 요청 실패: 상태 코드 503"},
      {"600", 600, "HTTP 요청 실패: 상태 코드 600"},
  };
  // The error body quotes the secrets and is not even JSON: none of it may
  // show, and it must not turn the failure into a body failure.
  const std::string body =
      std::string(ERROR_BODY_MARKER) + " " + token() + " " + *account() + " \xFF";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(reply(c.status, body, {{"X-Echo", token()}}));
    EXPECT_EQ(failure_message(target_for(server)), c.message);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST_F(ResetCreditRequest, NeverFollowsARedirectToAnotherAddress) {
  struct Case {
    std::string_view name;
    int status;
  };
  const Case cases[] = {{"302 Found", 302}, {"307 Temporary Redirect", 307}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer elsewhere(reply(200, "{}"));
    const std::string location = elsewhere.url("/collect?leak=here");
    TlsTestServer server(reply(c.status, std::string(ERROR_BODY_MARKER), {{"Location", location}}));

    const std::string message = failure_message(target_for(server));
    EXPECT_EQ(message,
              "보안을 위해 HTTP 리디렉션을 거부했습니다: 상태 코드 " + std::to_string(c.status));
    EXPECT_EQ(message.find("collect"), std::string::npos);
    EXPECT_EQ(message.find(std::to_string(elsewhere.port())), std::string::npos);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(elsewhere.connections(), 0);
  }
}

// What a network-failure row sets up; it owns everything the row needs.
struct NetworkScenario {
  std::unique_ptr<TlsTestServer> server;
  std::unique_ptr<ConnectProxy> proxy;
  std::unique_ptr<RefusingPort> refusing;
  std::unique_ptr<UnansweredPort> unanswered;
  std::unique_ptr<ScopedEnvironment> environment;
  std::unique_ptr<ScopedEnvironment> bypass;
  ServiceTarget target;
};

TEST_F(ResetCreditRequest, NetworkFailuresCarryTheClientsReason) {
  struct Case {
    std::string_view name;
    std::function<void(NetworkScenario&)> arrange;
    std::string_view reason_mentions;  // a word of curl's reason for this failure
  };
  const std::string unresolvable =
      std::string(70, 'a') + ".invalid";  // refused by the resolver itself
  const auto serve = [](NetworkScenario& s, ServerCertificate certificate, Script script) {
    s.server = std::make_unique<TlsTestServer>(std::move(script), certificate);
    s.target = target_for(*s.server, milliseconds(300));
  };
  const Case cases[] = {
      {"host name that does not resolve",
       [&](NetworkScenario& s) {
         s.target = {"https://" + unresolvable + "/x", test_ca_file(), TIMEOUT};
       },
       "resolve"},
      {"refused connection",
       [](NetworkScenario& s) {
         s.refusing = std::make_unique<RefusingPort>();
         s.target = {"https://127.0.0.1:" + std::to_string(s.refusing->port()) + "/x",
                     test_ca_file(), TIMEOUT};
       },
       "connect"},
      {"connection never accepted: the connect time-out",
       [](NetworkScenario& s) {
         s.unanswered = std::make_unique<UnansweredPort>();
         s.target = {"https://127.0.0.1:" + std::to_string(s.unanswered->port()) + "/x",
                     test_ca_file(), milliseconds(300)};
       },
       "Timeout"},
      {"TLS handshake never answered: the connect time-out",
       [&](NetworkScenario& s) {
         serve(s, ServerCertificate::kTrusted, Script{Handshake::kNeverAnswer, {}});
       },
       "timeout"},
      {"self-signed certificate",
       [&](NetworkScenario& s) { serve(s, ServerCertificate::kSelfSigned, reply(200, "{}")); },
       "certificate"},
      {"certificate for another host name",
       [&](NetworkScenario& s) { serve(s, ServerCertificate::kOtherHost, reply(200, "{}")); },
       "127.0.0.1"},
      {"trusted roots that cannot be read",
       [&](NetworkScenario& s) {
         serve(s, ServerCertificate::kTrusted, reply(200, "{}"));
         s.target.ca_file = (service_test_data() / "no-such-ca.pem").string();
       },
#ifdef _WIN32
       "CA file"},  // Schannel reads the file itself: "failed to open CA file"
#else
       "certificate"},
#endif
      // no_proxy sends the request around the proxy, which refuses every
      // connection too: the refusal is the server's, and reads as curl's.
      {"refused connection to a host that no_proxy names, with a refusing proxy set",
       [](NetworkScenario& s) {
         s.refusing = std::make_unique<RefusingPort>();
         s.target = {"https://127.0.0.1:" + std::to_string(s.refusing->port()) + "/x",
                     test_ca_file(), TIMEOUT};
         s.environment = std::make_unique<ScopedEnvironment>(
             "https_proxy", "http://127.0.0.1:" + std::to_string(s.refusing->port()));
         s.bypass = std::make_unique<ScopedEnvironment>("no_proxy", "127.0.0.1");
       },
       "Failed to connect to 127.0.0.1 port"},
  };
  constexpr std::string_view PREFIX = "네트워크 요청 실패: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkScenario scenario;
    c.arrange(scenario);
    const std::string message = failure_message(scenario.target);
    ASSERT_EQ(message.substr(0, PREFIX.size()), PREFIX) << message;
    // curl words one failure differently depending on where the wait ran out
    // ("Timeout was reached", "Connection timeout after ..."), so the word is
    // looked for without regard to case.
    const auto lower = [](std::string_view text) {
      std::string out(text);
      for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') {
          ch = static_cast<char>(ch - 'A' + 'a');
        }
      }
      return out;
    };
    EXPECT_NE(lower(message).find(lower(c.reason_mentions)), std::string::npos) << message;
    if (scenario.server) {
      // Nothing, and so no token, reached the server.
      ASSERT_TRUE(scenario.server->wait_until_idle());
      EXPECT_TRUE(scenario.server->requests().empty());
    }
  }
}

// A failure of the proxy itself reads as the fixed reason for its kind, whole,
// naming the proxy's host and port and nothing of its user or password, even
// when those are words of curl's own text ("e", "failed", "tunnel"), which
// cutting them out of curl's reason used to make unreadable.
TEST_F(ResetCreditRequest, AProxyFailureIsTheFixedReasonForItsKindWithoutCredentials) {
  struct Credentials {
    std::string_view name;
    std::string user_info;  // "user:password", or empty for none
  };
  const Credentials credentials[] = {
      {"no credentials", ""},
      {"a long password", "alice:Pr0xyPassw0rd"},
      {"password e", "alice:e"},
      {"password failed", "alice:failed"},
      {"password tunnel", "alice:tunnel"},
      {"user tunnel, password failed", "tunnel:failed"},
  };
  struct Case {
    std::string_view name;
    std::string_view variable;
    // The proxy setting with `user_info` in it, given what the row set up.
    std::function<std::string(NetworkScenario&, const std::string& user_info)> setting;
    // The reason after the colon of the message.
    std::function<std::string(const NetworkScenario&)> reason;
  };
  const std::string unresolvable = std::string(70, 'a') + ".invalid";
  const auto with = [](std::string_view scheme, const std::string& user_info,
                       std::string_view rest) {
    return std::string(scheme) + (user_info.empty() ? "" : user_info + "@") + std::string(rest);
  };
  const auto fixed_reason = [](const std::string& reason) {
    return [reason](const NetworkScenario&) { return reason; };
  };
  // A proxy of `scheme` on a port that refuses every connection.
  const auto refusing_proxy = [&](std::string_view scheme) {
    return [&with, scheme](NetworkScenario& s, const std::string& u) {
      s.refusing = std::make_unique<RefusingPort>();
      return with(scheme, u, "127.0.0.1:" + std::to_string(s.refusing->port()));
    };
  };
  const auto cannot_connect_to_refusing = [](const NetworkScenario& s) {
    return "프록시 서버 127.0.0.1:" + std::to_string(s.refusing->port()) + "에 연결할 수 없습니다";
  };
  const auto at_proxy = [](const NetworkScenario& s) {
    return "127.0.0.1:" + std::to_string(s.proxy->port());
  };
  // The test's CONNECT proxy in `mode`.
  const auto connect_proxy = [&](ConnectProxy::Mode mode) {
    return [&with, &at_proxy, mode](NetworkScenario& s, const std::string& u) {
      s.proxy = std::make_unique<ConnectProxy>(mode);
      return with("http://", u, at_proxy(s));
    };
  };
  const Case cases[] = {
      {"unsupported scheme", "https_proxy",
       [&](NetworkScenario&, const std::string& u) { return with("htp://", u, "proxy.corp:8080"); },
       fixed_reason("프록시 설정의 형식을 사용할 수 없습니다: htp://proxy.corp:8080")},
      {"unsupported scheme, set in ALL_PROXY", "ALL_PROXY",
       [&](NetworkScenario&, const std::string& u) { return with("htp://", u, "proxy.corp:8080"); },
       fixed_reason("프록시 설정의 형식을 사용할 수 없습니다: htp://proxy.corp:8080")},
      {"port out of range", "https_proxy",
       [&](NetworkScenario&, const std::string& u) {
         return with("http://", u, "proxy.corp:99999");
       },
       fixed_reason("프록시 설정의 형식을 사용할 수 없습니다: http://proxy.corp:99999")},
      {"unclosed IPv6 bracket", "https_proxy",
       [&](NetworkScenario&, const std::string& u) { return with("http://", u, "[::1"); },
       fixed_reason("프록시 설정의 형식을 사용할 수 없습니다: http://[::1")},
      {"unclosed IPv6 bracket, no scheme", "https_proxy",
       [&](NetworkScenario&, const std::string& u) { return with("", u, "[::1"); },
       fixed_reason("프록시 설정의 형식을 사용할 수 없습니다: [::1")},
      {"unresolvable host", "https_proxy",
       [&](NetworkScenario&, const std::string& u) {
         return with("http://", u, unresolvable + ":3128");
       },
       fixed_reason("프록시 서버 " + unresolvable + ":3128의 호스트 이름을 확인할 수 없습니다")},
      {"unresolvable host, no port: curl's default proxy port", "https_proxy",
       [&](NetworkScenario&, const std::string& u) { return with("", u, unresolvable); },
       fixed_reason("프록시 서버 " + unresolvable + ":1080의 호스트 이름을 확인할 수 없습니다")},
      {"refused port", "https_proxy", refusing_proxy("http://"), cannot_connect_to_refusing},
      {"refused port of a SOCKS5 proxy", "https_proxy", refusing_proxy("socks5h://"),
       cannot_connect_to_refusing},
      {"refused port, with no_proxy naming other hosts", "https_proxy",
       [&](NetworkScenario& s, const std::string& u) {
         s.bypass = std::make_unique<ScopedEnvironment>("NO_PROXY", "localhost,.corp.example");
         return refusing_proxy("http://")(s, u);
       },
       cannot_connect_to_refusing},
      {"a proxy that never accepts the connection: the connect time-out", "https_proxy",
       [&](NetworkScenario& s, const std::string& u) {
         s.unanswered = std::make_unique<UnansweredPort>();
         s.target.timeout = milliseconds(300);
         return with("http://", u, "127.0.0.1:" + std::to_string(s.unanswered->port()));
       },
       [](const NetworkScenario& s) {
         return "프록시 서버 127.0.0.1:" + std::to_string(s.unanswered->port()) +
                "에 연결할 수 없습니다";
       }},
      {"a proxy that refuses the tunnel", "https_proxy", connect_proxy(ConnectProxy::Mode::kRefuse),
       [&](const NetworkScenario& s) {
         return "프록시 서버 " + at_proxy(s) +
                "에서 서비스로 가는 연결을 거부했습니다 (상태 코드 403)";
       }},
      {"a proxy that demands other credentials", "https_proxy",
       connect_proxy(ConnectProxy::Mode::kDemandCredentials),
       [&](const NetworkScenario& s) {
         return "프록시 서버 " + at_proxy(s) +
                "에서 프록시 로그인을 거부했습니다 (상태 코드 407). 프록시의 사용자 이름과 "
                "암호를 확인하세요";
       }},
  };
  for (const Credentials& who : credentials) {
    SCOPED_TRACE(who.name);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      NetworkScenario scenario;
      // Were the setting passed over, the request would succeed.
      scenario.server = std::make_unique<TlsTestServer>(reply(200, "{}"));
      scenario.target = target_for(*scenario.server);
      ScopedEnvironment proxy(std::string(c.variable), c.setting(scenario, who.user_info));

      const std::string message = failure_message(scenario.target);
      EXPECT_EQ(message, "네트워크 요청 실패: " + c.reason(scenario));
      EXPECT_TRUE(scenario.server->requests().empty());
      if (scenario.proxy && !who.user_info.empty()) {
        // The credentials did go to the proxy they were meant for.
        const auto heads = scenario.proxy->request_heads();
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_NE(heads[0].find("Proxy-Authorization: Basic "), std::string::npos) << heads[0];
      }
    }
  }
}

// Settings that curl cannot read, with credentials that are hard to tell from
// the rest: what is shown of the setting holds none of them.
TEST_F(ResetCreditRequest, ASettingCurlCannotReadIsShownWithoutItsCredentials) {
  struct Case {
    std::string_view name;
    std::string setting;
    std::string_view shown;
  };
  const Case cases[] = {
      {"password with an @ and a space", "http://alice:Pr0xy@Pass w0rd@[::1", "http://[::1"},
      {"percent-encoded password", "http://alice:Pr0xy%40Passw0rd@[::1", "http://[::1"},
      {"a path after the authority", "http://alice:Pr0xyPassw0rd@proxy.corp:99999/a?b",
       "http://proxy.corp:99999"},
  };
  constexpr std::string_view CREDENTIALS[] = {"alice", "Pr0xy", "w0rd"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(reply(200, "{}"));
    ScopedEnvironment proxy("https_proxy", c.setting);
    const std::string message = failure_message(target_for(server));
    EXPECT_EQ(message, "네트워크 요청 실패: 프록시 설정의 형식을 사용할 수 없습니다: " +
                           std::string(c.shown));
    for (const std::string_view secret : CREDENTIALS) {
      EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }
    EXPECT_TRUE(server.requests().empty());
  }
}

// Runs `steps` against a time-out of `timeout` and expects the time-out
// message, no sooner than `earliest` and no later than `latest` after the start.
void expect_time_out_message_between(const std::vector<Step>& steps, milliseconds timeout,
                                     milliseconds earliest, milliseconds latest) {
  TlsTestServer server(Script{Handshake::kComplete, steps});
  const auto start = Clock::now();
  const std::string message = failure_message(target_for(server, timeout));
  const Clock::duration took = Clock::now() - start;
  EXPECT_EQ(message, "요청 시간이 초과되었습니다.");
  EXPECT_GE(took, earliest);
  EXPECT_LE(took, latest);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ResetCreditRequest, AWaitForDataThatOutlastsTheTimeOutGivesTheTimeOutMessage) {
  struct Case {
    std::string_view name;
    std::vector<Step> steps;
  };
  // Long enough that a time-out of twice this length would come after the
  // bound below, once the progress period and the slack are added.
  constexpr milliseconds SHORT_TIMEOUT(2500);
  constexpr milliseconds LATEST = SHORT_TIMEOUT + PROGRESS_PERIOD + SLACK;
  static_assert(2 * SHORT_TIMEOUT > LATEST);
  const std::string head_with_length = response_head(200, {{"Content-Length", "20"}});
  const Case cases[] = {
      {"nothing after the request", {Stall{}}},
      {"the head stops midway", {Send{"HTTP/1.1 200 OK\r\nContent-Le"}, Stall{}}},
      {"the head is whole, the body never comes", {Send{head_with_length}, Stall{}}},
      {"the body stops midway", {Send{head_with_length + "{\"a\":"}, Stall{}}},
      {"a chunked body stops between chunks",
       {Send{response_head(200, {{"Transfer-Encoding", "chunked"}}) + chunk("{")}, Stall{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_time_out_message_between(c.steps, SHORT_TIMEOUT, SHORT_TIMEOUT, LATEST);
  }
}

TEST_F(ResetCreditRequest, TheWholeExchangeEndsAtFourTimeOutsHoweverSteadilyTheServerSends) {
  // Each piece comes well within the time-out, and the answer never ends.
  struct Case {
    std::string_view name;
    std::vector<Step> steps;
  };
  const milliseconds timeout(1000);
  const milliseconds every(100);
  const milliseconds limit = WHOLE_EXCHANGE_TIMEOUTS * timeout;
  const std::string chunked_head = response_head(200, {{"Transfer-Encoding", "chunked"}});
  const Case cases[] = {
      {"chunk-extension bytes, which never reach the body",
       {Send{chunked_head + "1;"}, Drip{"x", every}}},
      {"one body byte at a time", {Send{chunked_head}, Drip{chunk(" "), every}}},
      {"a head that never ends", {Send{"HTTP/1.1 200 OK\r\n"}, Drip{"X-Pad: x\r\n", every}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_time_out_message_between(c.steps, timeout, limit, limit + PROGRESS_PERIOD + SLACK);
  }
}

// `bytes` sent in pieces of `piece` bytes spread evenly over `over`, then a
// clean close.
Script trickled(const std::string& bytes, std::size_t piece, milliseconds over) {
  const std::size_t pieces = (bytes.size() + piece - 1) / piece;
  const milliseconds gap = over / static_cast<long>(std::max<std::size_t>(1, pieces - 1));
  Script script;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (at != 0) {
      script.steps.push_back(Pause{gap});
    }
    script.steps.push_back(Send{bytes.substr(at, piece)});
  }
  script.steps.push_back(Close{});
  return script;
}

TEST_F(ResetCreditRequest, AServerThatKeepsSendingIsNotCutOff) {
  // Each piece comes well within the time-out, and all of them together take
  // more than twice as long, though less than the whole exchange's limit: the
  // wait between pieces is bounded, not each piece's share of the answer,
  // whether the pieces are whole chunks or single bytes of the head or of the
  // framing.
  struct Case {
    std::string_view name;
    Script script;
  };
  constexpr milliseconds SHORT_TIMEOUT(1000);
  constexpr milliseconds OVER(2500);
  static_assert(2 * SHORT_TIMEOUT < OVER && OVER < WHOLE_EXCHANGE_TIMEOUTS * SHORT_TIMEOUT);
  std::vector<std::string> pieces = {"{\"a\":"};
  for (int i = 0; i < 20; ++i) {
    pieces.push_back(" ");
  }
  pieces.push_back("1}");
  const std::string framed_by_length = response_head(200, {{"Content-Length", "7"}}) + R"({"a":1})";
  const std::string chunked = response_head(200, {{"Transfer-Encoding", "chunked"}}) +
                              chunk(std::string(4, ' ')) + chunk(R"({"a":1})") + "0\r\n\r\n";
  constexpr std::string_view TRICKLED_HEAD = "the head and body a few bytes at a time";
  const Case cases[] = {
      {"whole chunks of the body",
       chunked_reply(200, pieces, OVER / static_cast<long>(pieces.size()))},
      {TRICKLED_HEAD, trickled(framed_by_length, 3, OVER)},
      {"chunked framing a few bytes at a time", trickled(chunked, 3, OVER)},
  };
  // curl's Schannel backend reports no TLS record to the debug function, so
  // there the head is seen a whole line at a time: a status line that takes
  // longer than the time-out to arrive counts as a silence.
#ifdef _WIN32
  constexpr bool HEAD_SEEN_BY_LINE = true;
#else
  constexpr bool HEAD_SEEN_BY_LINE = false;
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (HEAD_SEEN_BY_LINE && c.name == TRICKLED_HEAD) {
      continue;
    }
    TlsTestServer server(c.script);
    const auto start = std::chrono::steady_clock::now();
    try {
      EXPECT_EQ(download_credit_snapshot(target_for(server, SHORT_TIMEOUT), token(), account()),
                object_of(R"({"a":1})"));
    } catch (const std::exception& failure) {
      ADD_FAILURE() << "cut off: " << failure.what();
      continue;
    }
    EXPECT_GT(std::chrono::steady_clock::now() - start, 2 * SHORT_TIMEOUT)
        << "the trickle did not outlast the time-out; the row proves nothing";
  }
  if (HEAD_SEEN_BY_LINE) {
    GTEST_SKIP() << "not run with Schannel, which shows the head by lines: " << TRICKLED_HEAD;
  }
}

TEST_F(ResetCreditRequest, UnforeseenFailuresAfterTheRequestAreNotCheckFailures) {
  struct Case {
    std::string_view name;
    std::vector<Step> steps;
  };
  const std::string head_with_length = response_head(200, {{"Content-Length", "100"}});
  const Case cases[] = {
      {"reset after the request", {Reset{}}},
      {"closed after the request", {Close{}}},
      {"reset in the middle of the head", {Send{"HTTP/1.1 200 OK\r\nContent-"}, Reset{}}},
      {"reset in the middle of the body", {Send{head_with_length + "{\"a\":"}, Reset{}}},
      {"closed before the body reached its length", {Send{head_with_length + "{}"}, Close{}}},
      {"malformed status line", {Send{"HTTQ/1.1 200 OK\r\n\r\n{}"}, Close{}}},
      {"malformed header line", {Send{"HTTP/1.1 200 OK\r\nno colon here\r\n\r\n{}"}, Close{}}},
      {"broken chunked framing",
       {Send{response_head(200, {{"Transfer-Encoding", "chunked"}}) + "zz\r\n{}\r\n"}, Close{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(Script{Handshake::kComplete, c.steps});
    EXPECT_OTHER_FAILURE_OF_TYPE(download_credit_snapshot(target_for(server), token(), account()),
                                 service_internal::HttpsExchangeError);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST_F(ResetCreditRequest, RefusesHeaderValuesThatCouldChangeTheRequestBeforeConnecting) {
  struct Case {
    std::string_view name;
    std::string token;
    std::optional<std::string> account;
  };
  const Case cases[] = {
      {"line break in the token", "tok\r\nX-Injected: 1", std::nullopt},
      {"NUL in the token", std::string("tok\0X", 5), std::nullopt},
      {"code point above U+00FF in the token", "tok\u0100", std::nullopt},
      {"line feed in the account id", "tok", "acct\nX-Injected: 1"},
      {"control character in the account id", "tok", "acct\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(reply(200, "{}"));
    EXPECT_OTHER_FAILURE_OF_TYPE(download_credit_snapshot(target_for(server), c.token, c.account),
                                 service_internal::HeaderValueRefused);
    EXPECT_EQ(server.connections(), 0);
  }
}

TEST_F(ResetCreditRequest, HonoursTheProxyEnvironmentWithoutShowingItTheHeaders) {
  struct Case {
    std::string_view name;
    std::string_view variable;
    bool bypass;  // no_proxy names the server
  };
  const Case cases[] = {
      {"https_proxy", "https_proxy", false},
      {"HTTPS_PROXY", "HTTPS_PROXY", false},
      {"all_proxy", "all_proxy", false},
      {"no_proxy bypasses the proxy", "https_proxy", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(reply(200, R"({"a":1})"));
    ConnectProxy proxy;
    ScopedEnvironment via(std::string(c.variable), proxy.url());
    ScopedEnvironment bypass("no_proxy",
                             c.bypass ? std::optional<std::string>("127.0.0.1") : std::nullopt);

    EXPECT_EQ(download_credit_snapshot(target_for(server), token(), account()),
              object_of(R"({"a":1})"));
    ASSERT_EQ(server.requests().size(), 1u);
    const auto heads = proxy.request_heads();
    if (c.bypass) {
      EXPECT_TRUE(heads.empty());
      continue;
    }
    ASSERT_EQ(heads.size(), 1u);
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(heads[0].rfind("CONNECT " + authority + " HTTP/1.1\r\n", 0), 0u) << heads[0];
    EXPECT_EQ(heads[0].find("SECRET"), std::string::npos) << heads[0];
    EXPECT_EQ(heads[0].find("Authorization"), std::string::npos) << heads[0];
  }
}

}  // namespace
}  // namespace varnicle::test

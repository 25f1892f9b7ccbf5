#include "service/internal/transfer_outcome.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "service/internal/https_exchange.hpp"
#include "service/internal/reject_redirects.hpp"

namespace varnicle::test {
using service_internal::classify_transfer;
using service_internal::ExchangeOutcome;
using service_internal::HttpsExchangeError;
using service_internal::RejectRedirects;
using service_internal::TimeLimit;
using service_internal::TransferFacts;
namespace {

using Kind = ExchangeOutcome::Kind;

constexpr std::string_view URL = "https://127.0.0.1:8443/backend-api/wham/rate-limit-reset-credits";

// Stands for anything a server could have put into curl's error text.
constexpr std::string_view SERVER_BYTES = "server sent: X-Secret-Echo 7f3a";

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::kResponse:
      return "response";
    case Kind::kHttpFailure:
      return "HTTP failure";
    case Kind::kNetworkFailure:
      return "network failure";
    case Kind::kProxyFailure:
      return "proxy failure";
    case Kind::kTimeout:
      return "time-out";
    case Kind::kTooLarge:
      return "too large";
  }
  return "?";
}

std::string curl_description(int code) { return curl_easy_strerror(static_cast<CURLcode>(code)); }

// The transfers the exchange can leave behind, by what its callbacks and curl saw.
TransferFacts finished(std::string body) {
  TransferFacts facts;
  facts.tls_established = true;
  facts.body = std::move(body);
  return facts;
}

// The header callback cut a final head outside 2xx, which curl reports as a
// write error.
TransferFacts cut_head(long status, std::string location = {}) {
  TransferFacts facts = finished({});
  facts.code = CURLE_WRITE_ERROR;
  facts.refused_status = status;
  facts.redirect_location = std::move(location);
  facts.error_text = "Failure writing output to destination";
  return facts;
}

TransferFacts stopped_past_limit(std::string body) {
  TransferFacts facts = finished(std::move(body));
  facts.code = CURLE_WRITE_ERROR;
  facts.too_large = true;
  return facts;
}

// The progress callback gave up on `limit`, with `body` read so far.
TransferFacts ran_out(TimeLimit limit, std::string body = {}) {
  TransferFacts facts = finished(std::move(body));
  facts.code = CURLE_ABORTED_BY_CALLBACK;
  facts.expired = limit;
  return facts;
}

TransferFacts failed(CURLcode code, bool tls_established, std::string error_text) {
  TransferFacts facts;
  facts.code = code;
  facts.tls_established = tls_established;
  facts.error_text = std::move(error_text);
  return facts;
}
TransferFacts before_tls(CURLcode code, std::string error_text) {
  return failed(code, false, std::move(error_text));
}
// A transfer that ran with the proxy `setting` and failed before TLS stood.
class ViaProxy {
 public:
  ViaProxy(CURLcode code, std::string setting, std::string error_text = "curl's own words") {
    facts_ = before_tls(code, std::move(error_text));
    facts_.proxy_settings = {std::move(setting)};
  }
  ViaProxy& no_proxy(std::string value) {
    facts_.no_proxy = std::move(value);
    return *this;
  }
  ViaProxy& tcp_connected() {
    facts_.tcp_connected = true;
    return *this;
  }
  ViaProxy& connect_code(long status) {
    facts_.connect_code = status;
    return tcp_connected();
  }
  ViaProxy& socks_error(CURLproxycode error) {
    facts_.socks_error = error;
    return tcp_connected();
  }
  operator TransferFacts() const { return facts_; }  // NOLINT(google-explicit-constructor)

 private:
  TransferFacts facts_;
};
TransferFacts after_tls(CURLcode code, std::string error_text) {
  return failed(code, true, std::move(error_text));
}

ExchangeOutcome outcome(Kind kind, long status_code, std::optional<std::string> reason,
                        std::string body) {
  ExchangeOutcome o;
  o.kind = kind;
  o.status_code = status_code;
  o.reason = std::move(reason);
  o.body = std::move(body);
  return o;
}
ExchangeOutcome response(std::string body) {
  return outcome(Kind::kResponse, 0, std::nullopt, std::move(body));
}
ExchangeOutcome http_failure(long status) {
  return outcome(Kind::kHttpFailure, status, std::nullopt, {});
}
ExchangeOutcome network_failure(std::string reason) {
  return outcome(Kind::kNetworkFailure, 0, std::move(reason), {});
}

TEST(ClassifyTransfer, TurnsWhatTheTransferLeftIntoItsOutcome) {
  struct Case {
    std::string_view name;
    TransferFacts facts;
    ExchangeOutcome expected;
  };
  const std::string past_limit(17, 'x');
  const Case cases[] = {
      {"a finished transfer is the response with its whole body", finished(R"({"credits":[]})"),
       response(R"({"credits":[]})")},
      {"an empty body is still a response", finished({}), response({})},
      {"a cut error head is its status, with no reason and no body", cut_head(500),
       http_failure(500)},
      {"a cut 401 is an HTTP failure like any other status", cut_head(401), http_failure(401)},
      {"a cut redirect is refused with its status",
       cut_head(302, "https://elsewhere.example/steal"), http_failure(302)},
      {"a cut redirect without a location is refused too", cut_head(399), http_failure(399)},
      {"a body stopped past the limit is too large and keeps what was read",
       stopped_past_limit(past_limit), outcome(Kind::kTooLarge, 0, std::nullopt, past_limit)},
      {"a wait for data that outlasted the time-out", ran_out(TimeLimit::kWaitForData),
       outcome(Kind::kTimeout, 0, std::nullopt, {})},
      {"the whole exchange outlasting its limit, data still coming, is a time-out",
       ran_out(TimeLimit::kWholeExchange, R"({"a":)"),
       outcome(Kind::kTimeout, 0, std::nullopt, {})},
      {"an unknown host carries curl's reason",
       before_tls(CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: nowhere.invalid"),
       network_failure("Could not resolve host: nowhere.invalid")},
      {"an unknown proxy",
       before_tls(CURLE_COULDNT_RESOLVE_PROXY, "Could not resolve proxy: p.invalid"),
       network_failure("Could not resolve proxy: p.invalid")},
      {"a refused connection",
       before_tls(CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9"),
       network_failure("Failed to connect to 127.0.0.1 port 9")},
      {"a certificate that fails verification",
       before_tls(CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem"),
       network_failure("SSL certificate problem")},
      {"a failed TLS handshake", before_tls(CURLE_SSL_CONNECT_ERROR, "TLS connect error"),
       network_failure("TLS connect error")},
      {"a proxy that refused the tunnel, before TLS",
       before_tls(CURLE_RECV_ERROR, "CONNECT tunnel failed, response 403"),
       network_failure("CONNECT tunnel failed, response 403")},
      {"connecting that outlasted the connect time-out",
       before_tls(CURLE_OPERATION_TIMEDOUT, "Connection timed out after 400 ms"),
       network_failure("Connection timed out after 400 ms")},
      {"an empty reply before TLS stood", before_tls(CURLE_GOT_NOTHING, "Empty reply from server"),
       network_failure("Empty reply from server")},
      {"a failed send, even after TLS stood",
       after_tls(CURLE_SEND_ERROR, "Send failure: Broken pipe"),
       network_failure("Send failure: Broken pipe")},
      // Not surely the proxy's (no_proxy names the host), so curl's reason
      // stays, cleared of the setting's credentials.
      {"a proxy setting quoted by curl loses its credentials, not its host",
       ViaProxy(CURLE_COULDNT_CONNECT, "htp://alice:Pr0xy@proxy.corp:8080",
                "Unsupported proxy scheme for 'htp://alice:Pr0xy@proxy.corp:8080'")
           .no_proxy("127.0.0.1"),
       network_failure("Unsupported proxy scheme for 'htp://proxy.corp:8080'")},
      {"a proxy setting without a scheme loses its credentials too",
       ViaProxy(CURLE_COULDNT_CONNECT, "alice:Pr0xy@[::1",
                "Failed to connect to 'alice:Pr0xy@[::1'")
           .no_proxy("*"),
       network_failure("Failed to connect to '[::1'")},
      {"no error text: curl's description of the code is the reason",
       before_tls(CURLE_COULDNT_CONNECT, {}),
       network_failure(curl_description(CURLE_COULDNT_CONNECT))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExchangeOutcome got = classify_transfer(c.facts, URL, RejectRedirects{});
    EXPECT_EQ(kind_name(got.kind), kind_name(c.expected.kind));
    EXPECT_EQ(got.status_code, c.expected.status_code);
    EXPECT_EQ(got.reason, c.expected.reason);
    EXPECT_EQ(got.body, c.expected.body);
  }
}

TEST(ClassifyTransfer, TellsAFailureOfTheProxyItselfByItsKindAndAddress) {
  using ProxyKind = service_internal::ProxyFailure::Kind;
  struct Case {
    std::string_view name;
    TransferFacts facts;
    ProxyKind kind;                 // kNone: curl's reason, as for any network failure
    std::string_view address = {};  // for every other kind
    long status_code = 0;
    std::string_view url = URL;
  };
  constexpr std::string_view NAMED_URL = "https://chatgpt.com/backend-api/wham/x";
  const Case cases[] = {
      {"407 to CONNECT is the proxy's login",
       ViaProxy(CURLE_RECV_ERROR, "http://alice:e@127.0.0.1:3128").connect_code(407),
       ProxyKind::kLoginRefused, "127.0.0.1:3128", 407},
      {"another status to CONNECT is the tunnel refused",
       ViaProxy(CURLE_RECV_ERROR, "http://127.0.0.1:3128").connect_code(403),
       ProxyKind::kTunnelRefused, "127.0.0.1:3128", 403},
      {"a CONNECT answer is the proxy's whatever no_proxy says",
       ViaProxy(CURLE_RECV_ERROR, "http://127.0.0.1:3128").connect_code(502).no_proxy("*"),
       ProxyKind::kTunnelRefused, "127.0.0.1:3128", 502},
      {"a failure after the tunnel stood is not the proxy's",
       ViaProxy(CURLE_RECV_ERROR, "http://127.0.0.1:3128").connect_code(200), ProxyKind::kNone},
      {"a SOCKS refusal is the tunnel refused",
       ViaProxy(CURLE_PROXY, "socks5h://u:tunnel@127.0.0.1:1085")
           .socks_error(CURLPX_REPLY_CONNECTION_REFUSED),
       ProxyKind::kTunnelRefused, "127.0.0.1:1085"},
      {"a SOCKS login refused",
       ViaProxy(CURLE_PROXY, "socks5h://u:p@127.0.0.1:1085").socks_error(CURLPX_USER_REJECTED),
       ProxyKind::kLoginRefused, "127.0.0.1:1085"},
      {"a SOCKS proxy that accepts none of the offered logins",
       ViaProxy(CURLE_PROXY, "socks5h://127.0.0.1:1085").socks_error(CURLPX_NO_AUTH),
       ProxyKind::kLoginRefused, "127.0.0.1:1085"},
      {"a password too long for SOCKS is the setting",
       ViaProxy(CURLE_PROXY, "socks5://u:pw@127.0.0.1:1085").socks_error(CURLPX_LONG_PASSWD),
       ProxyKind::kBadSetting, "socks5://127.0.0.1:1085"},
      {"a proxy name that does not resolve",
       ViaProxy(CURLE_COULDNT_RESOLVE_PROXY, "http://alice:failed@proxy.corp:8080"),
       ProxyKind::kCannotResolve, "proxy.corp:8080"},
      {"the resolve code for a setting curl cannot parse is the setting",
       ViaProxy(CURLE_COULDNT_RESOLVE_PROXY, "alice:Pr0xy@[::1"), ProxyKind::kBadSetting, "[::1"},
      {"a port out of range is the setting",
       ViaProxy(CURLE_COULDNT_RESOLVE_PROXY, "http://tunnel:failed@proxy.corp:99999/p"),
       ProxyKind::kBadSetting, "http://proxy.corp:99999"},
      {"a scheme curl has no proxy for is the setting",
       ViaProxy(CURLE_COULDNT_CONNECT, "htp://alice:Pr0xy@proxy.corp:8080"), ProxyKind::kBadSetting,
       "htp://proxy.corp:8080"},
      {"a scheme curl guesses from the name and has no proxy for is the setting",
       ViaProxy(CURLE_COULDNT_CONNECT, "ftp.corp:21"), ProxyKind::kBadSetting, "ftp.corp:21"},
      {"a refused connection", ViaProxy(CURLE_COULDNT_CONNECT, "http://u:p@127.0.0.1:3128"),
       ProxyKind::kCannotConnect, "127.0.0.1:3128"},
      {"a refused connection to an IPv6 proxy", ViaProxy(CURLE_COULDNT_CONNECT, "u:p@[::1]:3128"),
       ProxyKind::kCannotConnect, "[::1]:3128"},
      {"no port written: curl's 1080", ViaProxy(CURLE_COULDNT_CONNECT, "proxy.corp"),
       ProxyKind::kCannotConnect, "proxy.corp:1080"},
      {"no port written, an HTTP proxy: 1080 too",
       ViaProxy(CURLE_COULDNT_CONNECT, "HTTP://proxy.corp"), ProxyKind::kCannotConnect,
       "proxy.corp:1080"},
      {"no port written, an HTTPS proxy: 443",
       ViaProxy(CURLE_COULDNT_CONNECT, "https://proxy.corp"), ProxyKind::kCannotConnect,
       "proxy.corp:443"},
      {"no port written, SOCKS: 1080", ViaProxy(CURLE_COULDNT_CONNECT, "socks5h://proxy.corp"),
       ProxyKind::kCannotConnect, "proxy.corp:1080"},
      {"the connect time-out before TCP to the proxy stood",
       ViaProxy(CURLE_OPERATION_TIMEDOUT, "http://127.0.0.1:3128"), ProxyKind::kCannotConnect,
       "127.0.0.1:3128"},
      {"the connect time-out after TCP to the proxy stood is not surely the proxy's",
       ViaProxy(CURLE_OPERATION_TIMEDOUT, "http://127.0.0.1:3128").tcp_connected(),
       ProxyKind::kNone},
      {"a TLS failure through the proxy is not the proxy's",
       ViaProxy(CURLE_PEER_FAILED_VERIFICATION, "http://127.0.0.1:3128").tcp_connected(),
       ProxyKind::kNone},
      {"no proxy setting: a refused connection is the server's",
       before_tls(CURLE_COULDNT_CONNECT, "Failed to connect"), ProxyKind::kNone},
      // With no_proxy set curl may have gone straight to the server; a
      // refusal or time-out is then the proxy's only when no entry can name
      // the request's host.
      {"no_proxy naming the address: maybe the server's",
       ViaProxy(CURLE_COULDNT_CONNECT, "http://127.0.0.1:3128").no_proxy("localhost, 127.0.0.1"),
       ProxyKind::kNone},
      {"no_proxy with a range that may hold the address",
       ViaProxy(CURLE_COULDNT_CONNECT, "http://127.0.0.1:3128").no_proxy("127.0.0.0/8"),
       ProxyKind::kNone},
      {"no_proxy of names only, for an address: the proxy's",
       ViaProxy(CURLE_COULDNT_CONNECT, "http://127.0.0.1:3128").no_proxy("localhost,.corp"),
       ProxyKind::kCannotConnect, "127.0.0.1:3128"},
      {"no_proxy of every host",
       ViaProxy(CURLE_OPERATION_TIMEDOUT, "proxy.corp:3128").no_proxy("*"), ProxyKind::kNone},
      {"no_proxy naming the host, in another case and with a dot",
       ViaProxy(CURLE_COULDNT_CONNECT, "proxy.corp:3128").no_proxy(".ChatGPT.com"),
       ProxyKind::kNone,
       {},
       0,
       NAMED_URL},
      {"no_proxy naming a domain above the host",
       ViaProxy(CURLE_COULDNT_CONNECT, "proxy.corp:3128").no_proxy("example.org\tcom"),
       ProxyKind::kNone,
       {},
       0,
       NAMED_URL},
      {"no_proxy naming only the end of the host's first label: the proxy's",
       ViaProxy(CURLE_COULDNT_CONNECT, "proxy.corp:3128").no_proxy("gpt.com,openai.com"),
       ProxyKind::kCannotConnect, "proxy.corp:3128", 0, NAMED_URL},
      {"no_proxy of addresses, for a name: the proxy's",
       ViaProxy(CURLE_COULDNT_CONNECT, "proxy.corp:3128").no_proxy("10.0.0.0/8, ::1"),
       ProxyKind::kCannotConnect, "proxy.corp:3128", 0, NAMED_URL},
      {"a bad scheme under no_proxy naming the host: maybe the server's refusal",
       ViaProxy(CURLE_COULDNT_CONNECT, "htp://proxy.corp:3128").no_proxy("chatgpt.com"),
       ProxyKind::kNone,
       {},
       0,
       NAMED_URL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExchangeOutcome got = classify_transfer(c.facts, c.url, RejectRedirects{});
    if (c.kind == ProxyKind::kNone) {
      EXPECT_EQ(kind_name(got.kind), kind_name(Kind::kNetworkFailure));
      continue;
    }
    ASSERT_EQ(kind_name(got.kind), kind_name(Kind::kProxyFailure));
    EXPECT_EQ(static_cast<int>(got.proxy_failure.kind), static_cast<int>(c.kind));
    EXPECT_EQ(got.proxy_failure.address, c.address);
    EXPECT_EQ(got.proxy_failure.status_code, c.status_code);
    EXPECT_EQ(got.reason, std::nullopt);
  }
}

// What no rule foresees is an exception whose text is curl's fixed description
// of the code: the error text may quote what the server sent.
TEST(ClassifyTransfer, ThrowsCurlsDescriptionForEveryUnforeseenResult) {
  struct Case {
    std::string_view name;
    TransferFacts facts;
  };
  const std::string server_bytes(SERVER_BYTES);
  const Case cases[] = {
      {"a reset after the request was sent", after_tls(CURLE_RECV_ERROR, server_bytes)},
      {"curl's own time-out after TLS stood", after_tls(CURLE_OPERATION_TIMEDOUT, server_bytes)},
      {"an empty reply after TLS stood", after_tls(CURLE_GOT_NOTHING, server_bytes)},
      {"a malformed response", after_tls(CURLE_WEIRD_SERVER_REPLY, server_bytes)},
      {"a body cut short by the server", after_tls(CURLE_PARTIAL_FILE, server_bytes)},
      {"a write error the body callback did not cause", after_tls(CURLE_WRITE_ERROR, server_bytes)},
      {"an abort the progress callback did not cause",
       after_tls(CURLE_ABORTED_BY_CALLBACK, server_bytes)},
      {"curl refusing the request before connecting",
       before_tls(CURLE_URL_MALFORMAT, server_bytes)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      classify_transfer(c.facts, URL, RejectRedirects{});
      ADD_FAILURE() << "no exception";
    } catch (const HttpsExchangeError& error) {
      EXPECT_EQ(std::string_view(error.what()), curl_description(c.facts.code));
      EXPECT_EQ(std::string_view(error.what()).find(SERVER_BYTES), std::string_view::npos);
    }
  }
}

}  // namespace
}  // namespace varnicle::test

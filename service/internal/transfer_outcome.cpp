#include "service/internal/transfer_outcome.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "service/internal/credential_scrubbing.hpp"
#include "service/internal/proxy_setting.hpp"

namespace varnicle::service_internal {
namespace {

// What a SOCKS proxy's refusal amounts to: its login, a setting it cannot
// take, or the tunnel.
ProxyFailure::Kind socks_refusal(int socks_error) {
  switch (static_cast<CURLproxycode>(socks_error)) {
    case CURLPX_NO_AUTH:
    case CURLPX_USER_REJECTED:
      return ProxyFailure::Kind::kLoginRefused;
    case CURLPX_LONG_USER:
    case CURLPX_LONG_PASSWD:
      return ProxyFailure::Kind::kBadSetting;
    default:
      return ProxyFailure::Kind::kTunnelRefused;
  }
}

// Failures of reaching the server: resolving, connecting (a proxy tunnel
// included), TLS and its certificate checks, sending. A receive error or a
// time-out counts here only while the connection is still being set up, where
// curl reports a refused proxy tunnel and the connect time-out with them.
bool is_network_failure(CURLcode code, bool tls_established) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CIPHER:
    case CURLE_PROXY:
    case CURLE_SEND_ERROR:
      return true;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return !tls_established;
    default:
      return false;
  }
}

}  // namespace

ProxyFailure proxy_failure_of(const TransferFacts& facts, std::string_view request_url) {
  using Kind = ProxyFailure::Kind;
  ProxyFailure failure;
  const auto code = static_cast<CURLcode>(facts.code);
  if (code == CURLE_OK || facts.tls_established || facts.proxy_settings.empty()) {
    return failure;
  }
  const std::string& setting = facts.proxy_settings.front();
  const ProxySetting reading = read_proxy_setting(setting);
  const bool through_proxy = !no_proxy_may_apply(facts.no_proxy, request_url);
  // Only a proxy answers CONNECT, refuses as SOCKS, or has its name looked up
  // as a proxy: these are the proxy's even when no_proxy might have applied.
  if (facts.connect_code != 0 && (facts.connect_code < 200 || facts.connect_code > 299)) {
    failure.kind = facts.connect_code == 407 ? Kind::kLoginRefused : Kind::kTunnelRefused;
    failure.status_code = facts.connect_code;
  } else if (code == CURLE_PROXY) {
    failure.kind = socks_refusal(facts.socks_error);
  } else if (code == CURLE_COULDNT_RESOLVE_PROXY) {
    // curl reports a setting it cannot parse with this code too.
    failure.kind = reading.readable ? Kind::kCannotResolve : Kind::kBadSetting;
  } else if ((code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING) && facts.headers_sent &&
             facts.connect_code == 0 && (reading.scheme == "http" || reading.scheme == "https") &&
             through_proxy) {
    // An HTTP proxy that took the connection and closed it without answering
    // the CONNECT request: before TLS stood, nothing else was there to close it.
    failure.kind = Kind::kTunnelRefused;
  } else if ((code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT) && through_proxy) {
    // A proxy scheme curl does not know comes with the code of a refused
    // connection; a time-out is the proxy's only while TCP to it had not stood.
    if (code == CURLE_COULDNT_CONNECT && !reading.known_scheme) {
      failure.kind = Kind::kBadSetting;
    } else if (code == CURLE_COULDNT_CONNECT || !facts.tcp_connected) {
      failure.kind = Kind::kCannotConnect;
    }
  }
  if (failure.kind == Kind::kNone) {
    return failure;
  }
  failure.address = failure.kind == Kind::kBadSetting ? shown_proxy_setting(setting)
                                                      : shown_proxy_address(setting);
  return failure;
}

ExchangeOutcome classify_transfer(TransferFacts facts, std::string_view request_url,
                                  const RejectRedirects& redirects) {
  ExchangeOutcome outcome;
  const auto code = static_cast<CURLcode>(facts.code);
  if (facts.refused_status != 0) {
    outcome.kind = ExchangeOutcome::Kind::kHttpFailure;
    outcome.status_code = facts.refused_status;
    if (outcome.status_code <= 399) {
      // A redirect, refused already: the exchange had curl follow nothing and
      // ended the transfer at the end of this head, so no second request went
      // anywhere. The policy is told of it, as of every redirect response, and
      // answers, by its type, with no follow-up request: nothing is left to do.
      redirects.redirect_request({request_url, outcome.status_code, facts.redirect_location});
    }
    return outcome;
  }
  if (code == CURLE_OK) {
    outcome.body = std::move(facts.body);
    return outcome;
  }
  if (code == CURLE_WRITE_ERROR && facts.too_large) {
    outcome.kind = ExchangeOutcome::Kind::kTooLarge;
    outcome.body = std::move(facts.body);
    return outcome;
  }
  if (code == CURLE_ABORTED_BY_CALLBACK && facts.expired != TimeLimit::kNone) {
    outcome.kind = ExchangeOutcome::Kind::kTimeout;
    return outcome;
  }
  if (ProxyFailure proxy = proxy_failure_of(facts, request_url);
      proxy.kind != ProxyFailure::Kind::kNone) {
    outcome.kind = ExchangeOutcome::Kind::kProxyFailure;
    outcome.proxy_failure = std::move(proxy);
    return outcome;
  }
  if (is_network_failure(code, facts.tls_established)) {
    outcome.kind = ExchangeOutcome::Kind::kNetworkFailure;
    // curl fills its error buffer for nearly every failure; where it did not,
    // its description of the code is still its reason. The error text can
    // quote a proxy setting as the user wrote it, password and all.
    if (!facts.error_text.empty()) {
      outcome.reason = without_credentials(facts.error_text, facts.proxy_settings);
    } else if (const char* text = curl_easy_strerror(code); text != nullptr) {
      outcome.reason = std::string(text);
    }
    return outcome;
  }
  throw HttpsExchangeError(curl_easy_strerror(code));
}

}  // namespace varnicle::service_internal

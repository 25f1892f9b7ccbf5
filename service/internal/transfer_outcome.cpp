#include "service/internal/transfer_outcome.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "common/ascii.hpp"
#include "service/internal/credential_scrubbing.hpp"
#include "service/internal/curl_url.hpp"

namespace varnicle::service_internal {
namespace {

std::string lower_case(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// A proxy setting as curl reads it: the flags are the ones curl parses a
// proxy with, so that a setting it refuses is refused here too, a bare
// "host:port" gets the scheme curl guesses for it, and the host keeps the
// brackets of an IPv6 address.
struct ProxyReading {
  bool readable = false;  // curl can parse it at all
  bool usable = false;    // and knows a proxy of its scheme
  std::string address;    // host:port, the port curl connects to when none is written
};

ProxyReading read_proxy_setting(const std::string& setting) {
  const std::optional<ParsedUrl> url =
      ParsedUrl::of(setting, CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME);
  if (!url) {
    return {};
  }
  // The schemes curl takes for a proxy; the default port is 443 for an HTTPS
  // proxy and 1080 for every other kind, an HTTP proxy included.
  constexpr std::array<std::string_view, 7> SCHEMES = {"http",    "https",  "socks",  "socks4",
                                                       "socks4a", "socks5", "socks5h"};
  const std::string scheme = lower_case(url->part(CURLUPART_SCHEME));
  std::string port = url->part(CURLUPART_PORT);
  if (port.empty()) {
    port = scheme == "https" ? "443" : "1080";
  }
  return {true, std::find(SCHEMES.begin(), SCHEMES.end(), scheme) != SCHEMES.end(),
          url->part(CURLUPART_HOST) + ":" + port};
}

// What can be shown of a setting curl cannot use: the text as written, less
// its user information (up to the last "@", which a password may hold too)
// and anything after its authority.
std::string shown_setting(std::string_view setting) {
  const std::size_t scheme_end = setting.find("://");
  const std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  std::string_view rest = setting.substr(authority);
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    rest.remove_prefix(at + 1);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  return std::string(setting.substr(0, authority)).append(rest);
}

// The request's host, as curl compares it with no_proxy: without brackets or
// a final dot, in lower case.
std::string host_of(std::string_view request_url) {
  const std::optional<ParsedUrl> url = ParsedUrl::of(std::string(request_url), 0);
  std::string host = url ? lower_case(url->part(CURLUPART_HOST)) : std::string();
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (!host.empty() && host.back() == '.') {
    host.pop_back();
  }
  return host;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether curl may have sent a request for `host` around the proxy because
// of `no_proxy`. It errs towards yes, because a failure is only called the
// proxy's when it surely was: when the host is an address, every entry that
// could be one (or a range of them) counts, as curl compares no names with
// an address; a name entry counts as curl takes it, as the host itself or a
// domain above it, with or without a leading dot.
bool may_go_around(std::string_view no_proxy, const std::string& host) {
  if (host.empty()) {
    return !no_proxy.empty();  // nothing to compare: any entry might have applied
  }
  const bool host_is_address =
      host.find(':') != std::string::npos ||
      std::all_of(host.begin(), host.end(), [](char c) { return is_digit(c) || c == '.'; });
  for (std::size_t at = 0; at < no_proxy.size();) {
    const std::size_t end = std::min(no_proxy.find_first_of(", \t", at), no_proxy.size());
    std::string entry = lower_case(no_proxy.substr(at, end - at));
    at = end + 1;
    if (!entry.empty() && entry.front() == '.') {
      entry.erase(0, 1);
    }
    if (!entry.empty() && entry.back() == '.') {
      entry.pop_back();
    }
    if (entry.empty()) {
      continue;
    }
    const bool may_be_address = is_digit(entry.front()) || entry.find(':') != std::string::npos;
    if (entry == "*" || (host_is_address && may_be_address) || host == entry ||
        (host.size() > entry.size() && host.ends_with("." + entry))) {
      return true;
    }
  }
  return false;
}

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
  const ProxyReading reading = read_proxy_setting(setting);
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
  } else if ((code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT) &&
             !may_go_around(facts.no_proxy, host_of(request_url))) {
    // A proxy scheme curl does not know comes with the code of a refused
    // connection; a time-out is the proxy's only while TCP to it had not stood.
    if (code == CURLE_COULDNT_CONNECT && !reading.usable) {
      failure.kind = Kind::kBadSetting;
    } else if (code == CURLE_COULDNT_CONNECT || !facts.tcp_connected) {
      failure.kind = Kind::kCannotConnect;
    }
  }
  if (failure.kind == Kind::kNone) {
    return failure;
  }
  // The address comes from the setting, whose credentials are cut here once
  // more in case a setting was read in a way no one foresaw.
  failure.address = without_credentials(failure.kind == Kind::kBadSetting || !reading.readable
                                            ? shown_setting(setting)
                                            : reading.address,
                                        facts.proxy_settings);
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

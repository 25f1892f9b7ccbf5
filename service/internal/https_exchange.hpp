// One HTTPS GET over libcurl, with the limits of the reset-credit request.
//
// The exchange reports what happened in curl's terms turned into the kinds the
// request's failure handling distinguishes; it raises nothing for a foreseen
// outcome, so that the connection is already closed when the caller decides
// which message to show. How a finished transfer is judged is in
// service/internal/transfer_outcome.hpp; this file's source sets the transfer up.
//
// Thread-safety: each call builds and frees its own curl handle; calls on
// different threads share nothing (curl_global_init runs once, on first use).
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/internal/reject_redirects.hpp"

namespace varnicle {
struct ServiceTarget;
}  // namespace varnicle

namespace varnicle::service_internal {

// A failure of the exchange that the request does not foresee (a reset or close
// after the request was sent, a malformed or broken response, a TLS failure
// while receiving, curl refusing the request). Its text is curl's description
// of the error code, or a fixed text of ours where the request could not be
// set up at all (no curl handle, no memory for its header list); never a
// header or response byte.
class HttpsExchangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure of the proxy itself, told apart from other network failures so
// that it reads as a fixed reason naming the proxy, never as curl's text.
struct ProxyFailure {
  enum class Kind {
    kNone,
    kCannotResolve,       // the proxy's host name does not resolve
    kCannotConnect,       // the proxy refuses or does not answer the connection
    kBadSetting,          // curl cannot use the proxy setting as written
    kTunnelRefused,       // the proxy refused the tunnel to the endpoint
    kLoginRefused,        // the proxy answered 407: its login is missing or wrong
    kResolutionTimedOut,  // the settings' automatic configuration did not answer in time
  };
  Kind kind = Kind::kNone;
  // The proxy's host and port as its setting names them, never its user or
  // password; empty for kResolutionTimedOut.
  std::string address;
  // The proxy's status for the CONNECT request, when it answered one; else 0.
  long status_code = 0;
};

struct ExchangeOutcome {
  enum class Kind {
    kResponse,        // a 2xx whose whole body (up to the limit) is in `body`
    kHttpFailure,     // a final status outside 2xx; `status_code` set, body unread
    kNetworkFailure,  // resolving, connecting, proxy tunnel, TLS or sending failed; `reason`
    kProxyFailure,    // the proxy itself failed, or could not be found; `proxy_failure`
    kTimeout,         // a wait for the response head or for body data outlasted the
                      // time-out, or the whole exchange outlasted its limit
    kTooLarge,        // the body went past `body_limit`; reading stopped there
  };
  Kind kind = Kind::kResponse;
  long status_code = 0;
  std::optional<std::string> reason;  // for kNetworkFailure: curl's error text, without
                                      // proxy credentials, or else its description of
                                      // the code; absent when curl gave neither
  std::string body;                   // at most body_limit + 1 bytes
  ProxyFailure proxy_failure;         // for kProxyFailure
};

// Sends one GET of `target.url` with exactly `header_lines` (plus the Host line)
// over a new connection, HTTP/1.1 over TLS only, with certificate and host-name
// verification and the proxy of the environment or system, and closes it
// before returning. It sends no other request: every 3xx ends the exchange as
// an HTTP failure with its status, and `redirects` is then told of it (see
// service/internal/reject_redirects.hpp). TLS 1.2 is the oldest version
// accepted. Finding the proxy in the platform's automatic configuration is
// bounded by `target.timeout` (a kProxyFailure of kind kResolutionTimedOut
// when it runs out, before anything is sent), and so is connecting (proxy
// tunnel and TLS handshake included) as a whole; after that each wait for data
// is bounded by it on its own, and the exchange, the proxy's resolution
// included, ends at the latest WHOLE_EXCHANGE_TIMEOUTS times `target.timeout`
// after it began. Holds at most `body_limit` + 1 body bytes. A
// reason never holds the credentials of a proxy setting, and no TLS session
// secret is written to an SSLKEYLOGFILE (with curl's OpenSSL backend, outside
// Windows). Returns the outcome. Throws HttpsExchangeError for every other
// failure.
ExchangeOutcome perform_https_get(const ServiceTarget& target,
                                  const std::vector<std::string>& header_lines,
                                  std::size_t body_limit, const RejectRedirects& redirects);

}  // namespace varnicle::service_internal

// Judging one finished transfer of the HTTPS exchange.
//
// The exchange configures curl, runs the transfer and writes down what curl
// and its callbacks saw as plain data; classify_transfer decides the outcome
// from that data alone. Every rule of the judgement can so be checked against
// named cases without a server, and a fact the exchange learns to record is
// one more field here.
//
// Thread-safety: classify_transfer keeps no state; any thread may call it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service/internal/https_exchange.hpp"
#include "service/internal/reject_redirects.hpp"

namespace varnicle::service_internal {

// Which of the progress callback's time limits made it give up.
enum class TimeLimit {
  kNone,
  kWaitForData,    // a wait for data outlasted the time-out
  kWholeExchange,  // the exchange as a whole outlasted its own limit
};

// What one transfer left behind, read once its connection is closed.
struct TransferFacts {
  // What curl_easy_perform returned: a CURLcode, held as its number so that
  // curl's header stays with the sources (0 is CURLE_OK).
  int code = 0;
  // The TLS session with the server stood: a failure came after connecting.
  bool tls_established = false;
  // A final status outside 2xx whose head the header callback cut short, so
  // its body was never read; 0 when no head was cut. Every 3xx is one: the
  // exchange refuses every redirect there.
  long refused_status = 0;
  // For a cut 3xx: where it pointed, resolved by curl; may be empty.
  std::string redirect_location;
  // The body callback stopped at one byte past the body limit.
  bool too_large = false;
  // The progress callback gave up on a time limit; kNone when it did not.
  TimeLimit expired = TimeLimit::kNone;
  // What curl wrote to its error buffer; empty when it wrote nothing.
  std::string error_text;
  // The proxy settings the transfer ran with (environment and system), as
  // written: no reason may quote their credentials. The first is the one curl
  // takes, unless `no_proxy` sends the request around it.
  std::vector<std::string> proxy_settings;
  // no_proxy as curl reads it (NO_PROXY when that is unset or empty); empty
  // when neither is set.
  std::string no_proxy;
  // TCP to the first hop (the proxy, when there is one) stood.
  bool tcp_connected = false;
  // The proxy's status for the CONNECT request; 0 when none came.
  long connect_code = 0;
  // For CURLE_PROXY: a SOCKS proxy's reason, a CURLproxycode held as its number.
  int socks_error = 0;
  // The body bytes kept: all of a whole response, at most limit + 1 otherwise.
  std::string body;
};

// The failure of the proxy itself that `facts` show, for a request to
// `request_url`; kind kNone when there is none, or when it is not sure that
// the failure was the proxy's. Sure are: a CONNECT answered outside 2xx (407:
// its login), a SOCKS refusal, a proxy name or setting curl could not take.
// A refused connection, a setting with a scheme curl has no proxy for, and a
// connect time-out before TCP stood are the proxy's only when curl surely
// went through it: when `no_proxy` names no host that could be the request's.
// The address is the host and port the setting names (curl's default port
// when it writes none), or, for a setting curl cannot read, the setting
// without its user information and path; either way without credentials.
ProxyFailure proxy_failure_of(const TransferFacts& facts, std::string_view request_url);

// Returns the outcome that `facts` amount to, deciding in this order: a cut
// head is an HTTP failure with its status (a 3xx, already refused by the
// exchange, is told to `redirects` as a redirect of `request_url`, whose
// answer is no follow-up request); a transfer curl finished is a response
// with its body; then a body over the limit, a time limit that ran out (a wait
// for data or the whole exchange), a failure of the proxy itself (see
// proxy_failure_of), and a failure to reach the server, whose
// reason is curl's error text or, when it wrote none, its description of the
// code, in either case without credentials
// (service/internal/credential_scrubbing.hpp). A receive failure, a time-out
// or an empty reply counts as reaching the server failed only before TLS
// stood. Throws HttpsExchangeError carrying curl's description of the code
// (never the error text) for every other result.
ExchangeOutcome classify_transfer(TransferFacts facts, std::string_view request_url,
                                  const RejectRedirects& redirects);

}  // namespace varnicle::service_internal
